#include "interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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

}  // namespace

int ending_signal() { return noted_signal; }

void note_ending_signal(int signal) {
  if (noted_signal == 0) noted_signal = signal;
}

void end_if_interrupted() {
  if (const int signal = ending_signal()) end_by_signal(signal);
}

void set_putting_back(bool putting_back) { putting_back_now = putting_back; }

void set_running_child(pid_t pid) {
  if (putting_back_now) pid = 0;
  running_action.store(pid);
  // A signal caught between the start and this line found no action to pass it to.
  if (pid > 0 && (noted_signal == SIGHUP || noted_signal == SIGTERM)) kill(pid, noted_signal);
}

EndSignalsCaught::EndSignalsCaught() {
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
}
