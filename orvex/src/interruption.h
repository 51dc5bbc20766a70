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
//
// A signal that orvex was started with ignored (nohup, a background job without job control)
// stays ignored, for orvex and for every program it starts, and never ends the run.

#include <signal.h>
#include <sys/types.h>

/// How long what an interrupted action left behind may take to end after the signal is passed
/// on; whatever is still there then gets SIGKILL.
inline constexpr int LEFT_BEHIND_GRACE_MILLISECONDS = 3000;

/// Notes which of SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGPIPE the caller left ignored; called
/// by start_process before orvex changes any disposition.
void remember_dispositions_at_start();

/// True when `signal` was ignored when orvex started.
bool ignored_at_start(int signal);

/// The signal that this run is to end by, once the machine is put back; 0 while there is none.
int ending_signal();

/// Notes `signal` unless one is noted already or the caller ignored it. Safe in a signal
/// handler.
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
/// step, while the machine is put back. What is still there after LEFT_BEHIND_GRACE_MILLISECONDS,
/// or once a further ending signal came, gets SIGKILL, and one line on standard error names each
/// of them by PID and command name. Without /proc they are only waited for, as long as the
/// grace period.
void end_left_behind();

/// `end_left_behind` with `signal` passed on, whether or not a signal is noted (the shell that
/// the user left the usual way, whose jobs would keep the binds busy).
void end_left_behind(int signal);

/// True while the outside programs started are put-back steps: they start with SIGHUP,
/// SIGINT, SIGQUIT and SIGTERM ignored, so that no signal to the whole group cuts them short,
/// and orvex notes those signals meanwhile instead of ignoring them.
bool putting_back();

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
