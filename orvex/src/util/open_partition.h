#pragma once

#include <functional>
#include <vector>

#include "interruption.h"

/// One step back towards the normal state (holds in place, read-only, unbound); false when it
/// did not get there. It prints its own lines.
using PutBackStep = std::function<bool()>;

/// The system partition opened by a command (update, shell, umount) from construction until
/// `put_back`: whatever ends the command early, the machine is put back first.
/// - SIGHUP and SIGTERM, and SIGINT and SIGQUIT between outside programs, are noted (the
///   running action is passed a SIGHUP or SIGTERM); the command starts no new action, puts
///   the machine back and ends by the signal (interruption.h).
/// - An internal abort before `put_back` runs the steps first, then ends as usual (101).
/// - During the steps an internal abort ends only its step; the process ends with 101 after
///   the last one. The output of the steps to a terminal that has gone is dropped, and does
///   not stop them.
class OpenPartition {
 public:
  explicit OpenPartition(std::vector<PutBackStep> steps);
  ~OpenPartition();
  OpenPartition(const OpenPartition&) = delete;
  OpenPartition& operator=(const OpenPartition&) = delete;

  /// Runs each step whatever the ones before it did. True when every step got there. Ends the
  /// process with status 101 when an internal abort came in a step.
  bool put_back();

 private:
  bool run_steps();

  std::vector<PutBackStep> steps_;
  std::size_t next_ = 0;
  bool aborted_ = false;
  EndSignalsCaught signals_;

  static OpenPartition* open_;
  static void put_back_before_abort();
};
