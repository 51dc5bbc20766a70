#include "interruption.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output.h"

namespace {

volatile sig_atomic_t noted_signal = 0;
std::atomic<pid_t> running_action{0};
bool putting_back_now = false;
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

void on_end_signal(int signal) {
  const int saved_errno = errno;
  note_ending_signal(signal);
  // The action would otherwise go on as if nothing had happened (a SIGTERM sent to orvex
  // alone, say, while apt waits for an answer).
  if (signal == SIGHUP || signal == SIGTERM) {
    if (const pid_t action = running_action.load(); action > 0) kill(action, signal);
  }
  errno = saved_errno;
}

/// The processes whose parent is orvex (none while no action runs, but for what an action left
/// behind). Empty when /proc cannot be read.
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
    int parent = 0;
    if (after_name != nullptr && std::sscanf(after_name + 1, " %*c %d", &parent) == 1 &&
        parent == self) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(proc);
  return children;
}

}  // namespace

int ending_signal() { return noted_signal; }

void note_ending_signal(int signal) {
  if (noted_signal == 0) noted_signal = signal;
}

void end_if_interrupted() {
  if (const int signal = ending_signal()) end_by_signal(signal);
}

void end_left_behind() {
  const int signal = ending_signal();
  if (signal == 0 || putting_back_now) return;
  for (;;) {
    for (const pid_t child : own_children()) {
      kill(child, signal);
      kill(child, SIGCONT);  // a stopped one would never end
    }
    int status;
    if (waitpid(-1, &status, 0) < 0 && errno != EINTR) return;  // ECHILD: none is left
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
