#include "launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "interruption.h"
#include "output.h"

extern char** environ;

namespace {

/// posix_spawn_file_actions_t with its clean-up tied to scope.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  void open(int fd, const char* path, int flags) {
    posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0);
  }
  void dup2(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

/// posix_spawnattr_t that gives the child the signal state of a freshly started program: the
/// signals orvex ignores or may have inherited ignored back at their defaults (an ignored signal
/// stays ignored across exec), and nothing blocked.
class FreshSignals {
 public:
  FreshSignals() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    sigset_t nothing;
    sigemptyset(&nothing);
    posix_spawnattr_setsigmask(&attributes_, &nothing);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~FreshSignals() { posix_spawnattr_destroy(&attributes_); }
  FreshSignals(const FreshSignals&) = delete;
  FreshSignals& operator=(const FreshSignals&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

/// While an outside program runs, orvex ignores SIGINT and SIGQUIT as system(3) does: a Ctrl-C
/// at the program's prompt (sent to the whole foreground group) ends the program, and orvex
/// goes on with its next steps. The previous dispositions come back at the end of the scope.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &interrupt_);
    sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~InterruptsIgnored() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction interrupt_ = {};
  struct sigaction quit_ = {};
};

/// Starts `program` through PATH; returns 0 and sets `pid`, or the errno of the failed start.
int spawn(const std::string& program, const std::vector<std::string>& arguments,
          const FileActions& actions, pid_t& pid) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  static const FreshSignals fresh_signals;
  const int error =
      posix_spawnp(&pid, program.c_str(), actions.get(), fresh_signals.get(), argv.data(), environ);
  if (error == 0) set_running_child(pid);
  return error;
}

std::string describe(const char* what, const std::string& command, int error) {
  return std::string(what) + " '" + command + "': " + std::strerror(error);
}

/// Waits for `pid` to end and gives its status. A child that the user's interrupt ended is
/// noted for the run. The one handling of a failed wait, for every operation: an internal abort
/// naming `command`, except a child that was reaped unasked (ECHILD, only in a process that
/// ignores SIGCHLD; start_process resets it): that one has ended, its status is lost, and
/// only a caller that needs the status aborts.
std::optional<ExitStatus> wait_for(pid_t pid, const std::string& command) {
  ExitStatus status;
  while (waitpid(pid, &status.wait_status, 0) != pid) {
    if (errno == EINTR) continue;
    const int error = errno;
    set_running_child(0);
    if (error == ECHILD) return std::nullopt;
    internal_abort(describe("Failed to execute command", command, error));
  }
  set_running_child(0);
  if (const int signal = status.interrupt()) note_ending_signal(signal);
  end_left_behind();
  return status;
}

/// `wait_for` for the callers that need the child's status.
ExitStatus status_of(pid_t pid, const std::string& command) {
  if (const std::optional<ExitStatus> status = wait_for(pid, command)) return *status;
  internal_abort(describe("Failed to execute command", command, ECHILD));
}

/// The command a direct run stands for in a diagnostic: the program and its first argument
/// ("apt-mark hold"), not every package name after them.
std::string command_text(const std::string& program, const std::vector<std::string>& arguments) {
  return arguments.empty() ? program : program + " " + arguments.front();
}

/// Reads both pipes as data arrives until each has reached its end, so a child that fills
/// one pipe while we wait on the other cannot stall.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  char buffer[65536];
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      internal_abort(std::string("Failed to read the output of a command: ") +
                     std::strerror(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

bool ExitStatus::success() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

int ExitStatus::interrupt() const {
  if (!WIFSIGNALED(wait_status)) return 0;
  const int signal = WTERMSIG(wait_status);
  return signal == SIGINT || signal == SIGQUIT ? signal : 0;
}

namespace {

pid_t start_shell(const std::string& command) {
  FileActions inherit_all;
  pid_t pid;
  if (int error = spawn("sh", {"-c", command}, inherit_all, pid)) {
    internal_abort(describe("Failed to start the shell for", command, error));
  }
  return pid;
}

}  // namespace

void run_shell_wait(const std::string& command) {
  InterruptsIgnored while_it_runs;
  wait_for(start_shell(command), command);  // the status is ignored, a lost one too
}

ExitStatus run_shell_status(const std::string& command) {
  InterruptsIgnored while_it_runs;
  return status_of(start_shell(command), command);
}

CapturedRun run_captured(const std::string& program, const std::vector<std::string>& arguments) {
  InterruptsIgnored while_it_runs;
  CapturedRun run;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    run.start_error = errno;
    return run;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.start_error = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return run;
  }
  FileActions capture;
  capture.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  capture.dup2(out_pipe[1], STDOUT_FILENO);
  capture.dup2(err_pipe[1], STDERR_FILENO);
  pid_t pid;
  run.start_error = spawn(program, arguments, capture, pid);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (run.started()) drain(out_pipe[0], err_pipe[0], run.standard_output, run.standard_error);
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (run.started()) run.status = status_of(pid, command_text(program, arguments));
  return run;
}

RunOutcome run_quiet(const std::string& program, const std::vector<std::string>& arguments) {
  InterruptsIgnored while_it_runs;
  RunOutcome outcome;
  FileActions to_null;
  to_null.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  to_null.open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  to_null.open(STDERR_FILENO, "/dev/null", O_WRONLY);
  pid_t pid;
  outcome.start_error = spawn(program, arguments, to_null, pid);
  if (outcome.started()) outcome.status = status_of(pid, command_text(program, arguments));
  return outcome;
}
