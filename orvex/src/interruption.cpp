#include "interruption.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "output.h"

namespace {

volatile sig_atomic_t noted_signal = 0;
/// How many ending signals the handler has caught so far.
volatile sig_atomic_t caught_count = 0;
std::atomic<pid_t> running_action{0};
bool putting_back_now = false;
/// Bit N: signal N was ignored when orvex started.
unsigned long ignored_from_start = 0;
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

void on_end_signal(int signal) {
  const int saved_errno = errno;
  caught_count = caught_count + 1;
  note_ending_signal(signal);
  // The action would otherwise go on as if nothing had happened (a SIGTERM sent to orvex
  // alone, say, while apt waits for an answer).
  if (signal == SIGHUP || signal == SIGTERM) {
    if (const pid_t action = running_action.load(); action > 0) kill(action, signal);
  }
  errno = saved_errno;
}

/// The live processes whose parent is orvex (none while no action runs, but for what an action
/// left behind). Empty when /proc cannot be read.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    char* end;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* stat = std::fopen(path, "re");
    if (stat == nullptr) continue;
    char line[1024];
    const bool got = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // "pid (name) state ppid ...": the name may hold anything, so the fields after the last ')'.
    const char* after_name = got ? std::strrchr(line, ')') : nullptr;
    // One that has ended already (a zombie) waits only to be reaped.
    char state = 0;
    int parent = 0;
    if (after_name != nullptr && std::sscanf(after_name + 1, " %c %d", &state, &parent) == 2 &&
        parent == self && state != 'Z') {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(proc);
  return children;
}

/// The command name of `pid` as /proc has it, control characters escaped; "?" when unknown.
std::string command_name(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
  FILE* stat = std::fopen(path, "re");
  if (stat == nullptr) return "?";
  char line[1024];
  const bool got = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  const char* open = got ? std::strchr(line, '(') : nullptr;
  const char* close = got ? std::strrchr(line, ')') : nullptr;
  if (open == nullptr || close == nullptr || close < open) return "?";
  std::string name;
  for (const char* c = open + 1; c < close; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7f || byte == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      name += escaped;
    } else {
      name += static_cast<char>(byte);
    }
  }
  return name;
}

/// Reaps every child that has ended; false once orvex has no child left.
bool reap_ended() {
  for (;;) {
    int status;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) continue;
    if (pid == 0) return true;
    if (errno == EINTR) continue;
    return false;  // ECHILD
  }
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  for (const pid_t known : pids) {
    if (known == pid) return true;
  }
  return false;
}

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

}  // namespace

void remember_dispositions_at_start() {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      ignored_from_start |= 1ul << signal;
    }
  }
}

bool ignored_at_start(int signal) {
  return signal > 0 && signal < 64 && (ignored_from_start & (1ul << signal)) != 0;
}

int ending_signal() { return noted_signal; }

void note_ending_signal(int signal) {
  if (ignored_at_start(signal)) return;
  if (noted_signal == 0) noted_signal = signal;
}

bool putting_back() { return putting_back_now; }

void end_if_interrupted() {
  if (const int signal = ending_signal()) end_by_signal(signal);
}

void end_left_behind() {
  if (const int signal = ending_signal()) end_left_behind(signal);
}

void end_left_behind(int signal) {
  if (putting_back_now) return;
  const int caught_before = caught_count;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(LEFT_BEHIND_GRACE_MILLISECONDS);
  std::vector<pid_t> signalled;
  for (;;) {
    if (!reap_ended()) return;  // none is left
    for (const pid_t child : own_children()) {
      if (contains(signalled, child)) continue;
      kill(child, signal);
      kill(child, SIGCONT);  // a stopped one would never end
      signalled.push_back(child);
    }
    if (std::chrono::steady_clock::now() >= deadline || caught_count != caught_before) break;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  // Still there after the grace period, or the user asked a second time: SIGKILL, also for
  // what the killed ones leave behind in turn, for at most another grace period.
  std::string killed;
  std::vector<pid_t> named;
  const auto kill_deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(LEFT_BEHIND_GRACE_MILLISECONDS);
  while (reap_ended() && std::chrono::steady_clock::now() < kill_deadline) {
    const std::vector<pid_t> children = own_children();
    if (children.empty()) break;  // without /proc there is nobody to name
    for (const pid_t child : children) {
      if (!contains(named, child)) {
        named.push_back(child);
        killed +=
            (killed.empty() ? "" : ", ") + std::to_string(child) + " (" + command_name(child) + ")";
      }
      kill(child, SIGKILL);
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  if (!killed.empty()) {
    write(line(Stream::err, "orvex: ended with SIGKILL what was left running: ", killed));
  }
}

void set_putting_back(bool putting_back) { putting_back_now = putting_back; }

void set_running_child(pid_t pid) {
  if (putting_back_now) pid = 0;
  running_action.store(pid);
  // A signal caught between the start and this line found no action to pass it to; one
  // noted after the last look at stop_requested() must not let a new action run to its end.
  if (pid > 0 && noted_signal != 0) kill(pid, noted_signal);
}

EndSignalsCaught::EndSignalsCaught() {
  // What an action leaves behind when a signal ends its shell (apt under the shell inside the
  // chroot) comes to orvex instead of init, to be ended and waited for (end_left_behind).
  subreaper_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  struct sigaction note = {};
  note.sa_handler = on_end_signal;
  sigemptyset(&note.sa_mask);
  for (int signal : SIGNALS) sigaddset(&note.sa_mask, signal);
  note.sa_flags = SA_RESTART;
  for (int i = 0; i < 4; ++i) {
    if (sigaction(SIGNALS[i], nullptr, &saved_[i]) != 0 || saved_[i].sa_handler == SIG_IGN) {
      continue;
    }
    installed_[i] = sigaction(SIGNALS[i], &note, nullptr) == 0;
  }
}

EndSignalsCaught::~EndSignalsCaught() {
  for (int i = 0; i < 4; ++i) {
    if (installed_[i]) sigaction(SIGNALS[i], &saved_[i], nullptr);
  }
  if (subreaper_) prctl(PR_SET_CHILD_SUBREAPER, 0);
}
