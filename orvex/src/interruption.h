#pragma once

// How a run ends when the user interrupts it or its terminal goes away, after the convention of
// shells (wait and cooperative exit): orvex ignores SIGINT and SIGQUIT while an outside program
// runs; when that program was ended by one of them, orvex starts no further action of its own,
// still puts the machine back, and then ends by the same signal, so that the calling shell (or
// the loop of a script) sees the interrupt and stops too.
//
// While the system partition is open (see util/open_partition.h) SIGHUP and SIGTERM are caught as
// well, and SIGINT and SIGQUIT between two outside programs: they are noted in the same way, and
// a SIGHUP or SIGTERM is passed on to the action running at that moment.

#include <signal.h>
#include <sys/types.h>

/// The signal that this run is to end by, once the machine is put back; 0 while there is none.
int ending_signal();

/// Notes `signal` unless one is noted already. Safe in a signal handler.
void note_ending_signal(int signal);

/// True once a signal is noted: no new action may start.
inline bool stop_requested() { return ending_signal() != 0; }

/// Ends the process by the noted signal, if there is one (see `end_by_signal`); else returns.
void end_if_interrupted();

/// The outside program now running (0: none), to which a caught SIGHUP or SIGTERM is passed
/// on, unless it is a step that puts the machine back: a second signal must not stop those
/// half-way.
void set_running_child(pid_t pid);

/// Once a signal is noted and outside the put-back steps: passes it to every process that the
/// action which just ended left behind (in an object's scope below orvex is their subreaper)
/// and waits until none is left, so that no part of the action runs on, or starts its next
/// step, while the machine is put back. Without /proc they are only waited for.
void end_left_behind();

/// Between true and false the outside programs started are put-back steps.
void set_putting_back(bool putting_back);

/// While an object lives, SIGHUP, SIGTERM, SIGINT and SIGQUIT are noted instead of ending the
/// process; one that orvex was started with ignored (nohup, a background job) stays ignored.
/// orvex is the subreaper of the programs it starts meanwhile.
/// The dispositions before come back at the end of the scope.
class EndSignalsCaught {
 public:
  EndSignalsCaught();
  ~EndSignalsCaught();
  EndSignalsCaught(const EndSignalsCaught&) = delete;
  EndSignalsCaught& operator=(const EndSignalsCaught&) = delete;

 private:
  static constexpr int SIGNALS[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
  bool installed_[4] = {};
  bool subreaper_ = false;
  struct sigaction saved_[4] = {};
};
