#include "launch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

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
/// stays ignored across exec), and nothing blocked. A signal that the caller of orvex left
/// ignored stays ignored for the child too, as system(3) keeps it; SIGCHLD is always reset,
/// since a child that ignores it cannot wait for its own children.
class FreshSignals {
 public:
  FreshSignals() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE}) {
      if (!ignored_at_start(signal)) sigaddset(&defaults, signal);
    }
    sigaddset(&defaults, SIGCHLD);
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
/// A put-back step ignores them itself; orvex goes on noting them meanwhile.
class InterruptsIgnored {
 public:
  InterruptsIgnored() : active_(!putting_back()) {
    if (!active_) return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &interrupt_);
    sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~InterruptsIgnored() {
    if (!active_) return;
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  bool active_;
  struct sigaction interrupt_ = {};
  struct sigaction quit_ = {};
};

/// The file that `program` names through PATH, as execvp finds it (a name with a slash is taken
/// as it is); empty with `error` set when there is none to run.
std::string find_program(const std::string& program, int& error) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/bin:/usr/bin";
  error = ENOENT;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    std::string candidate(directory.empty() ? std::string_view(".") : directory);
    candidate.push_back('/');
    candidate.append(program);
    struct stat metadata;
    if (stat(candidate.c_str(), &metadata) == 0 && S_ISREG(metadata.st_mode)) {
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

/// Starts a put-back step: like posix_spawnp with FreshSignals, but with SIGHUP, SIGINT,
/// SIGQUIT and SIGTERM ignored in the child from its first instruction on, so that a signal to
/// the whole process group (a second Ctrl-C, a hang-up, a SIGTERM to the group) cannot cut it
/// short. `quiet`: standard streams on /dev/null. Returns 0 or the errno of the failed start.
int spawn_put_back_step(const std::vector<char*>& argv, bool quiet, pid_t& pid) {
  int error = 0;
  const std::string file = find_program(argv.front(), error);
  if (file.empty()) return error;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // No handler of orvex may run in the child before its dispositions are set.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaction(signal, &action, nullptr);
    action.sa_handler = SIG_DFL;
    if (!ignored_at_start(SIGPIPE)) sigaction(SIGPIPE, &action, nullptr);
    sigaction(SIGCHLD, &action, nullptr);
    if (quiet) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
      }
    }
    sigset_t nothing;
    sigemptyset(&nothing);
    sigprocmask(SIG_SETMASK, &nothing, nullptr);
    execve(file.c_str(), argv.data(), environ);
    const int failed = errno;
    ssize_t ignored = ::write(report[1], &failed, sizeof failed);
    (void)ignored;
    _exit(127);
  }
  const int fork_error = pid < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(report[1]);
  if (fork_error != 0) {
    close(report[0]);
    return fork_error;
  }
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == sizeof exec_error) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exec_error;
  }
  return 0;
}

/// Starts `program` through PATH; returns 0 and sets `pid`, or the errno of the failed start.
/// `quiet` tells a put-back step what `actions` do: standard streams on /dev/null or inherited.
int spawn(const std::string& program, const std::vector<std::string>& arguments,
          const FileActions& actions, pid_t& pid, bool quiet = false) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  if (putting_back()) {
    const int error = spawn_put_back_step(argv, quiet, pid);
    if (error == 0) set_running_child(pid);
    return error;
  }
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

// Each operation ends what an interrupted action left behind once orvex no longer ignores the
// interrupts, so that a second one can cut the grace period short.

void run_shell_wait(const std::string& command) {
  {
    InterruptsIgnored while_it_runs;
    wait_for(start_shell(command), command);  // the status is ignored, a lost one too
  }
  end_left_behind();
}

ExitStatus run_shell_status(const std::string& command) {
  ExitStatus status;
  {
    InterruptsIgnored while_it_runs;
    status = status_of(start_shell(command), command);
  }
  end_left_behind();
  return status;
}

namespace {

CapturedRun run_captured_now(const std::string& program,
                             const std::vector<std::string>& arguments) {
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

RunOutcome run_quiet_now(const std::string& program, const std::vector<std::string>& arguments) {
  InterruptsIgnored while_it_runs;
  RunOutcome outcome;
  FileActions to_null;
  to_null.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  to_null.open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  to_null.open(STDERR_FILENO, "/dev/null", O_WRONLY);
  pid_t pid;
  outcome.start_error = spawn(program, arguments, to_null, pid, true);
  if (outcome.started()) outcome.status = status_of(pid, command_text(program, arguments));
  return outcome;
}

}  // namespace

CapturedRun run_captured(const std::string& program, const std::vector<std::string>& arguments) {
  CapturedRun run = run_captured_now(program, arguments);
  end_left_behind();
  return run;
}

RunOutcome run_quiet(const std::string& program, const std::vector<std::string>& arguments) {
  RunOutcome outcome = run_quiet_now(program, arguments);
  end_left_behind();
  return outcome;
}
