#pragma once

// The only place where orvex starts other programs (through posix_spawn). Every operation
// waits for the child to end before it returns. Each child starts with SIGINT, SIGQUIT,
// SIGPIPE and SIGCHLD at their defaults and no signal blocked, whatever orvex itself does with
// them; while the child runs, orvex ignores SIGINT and SIGQUIT, as system(3) does. A child
// ended by one of them is noted as the run's ending signal (interruption.h): the caller starts
// no further action and, once the machine is put back, ends by it.

#include <string>
#include <vector>

/// How a child ended, as waitpid reported it.
struct ExitStatus {
  int wait_status = 0;
  /// A normal exit with code 0; termination by a signal is never a success.
  bool success() const;
  /// SIGINT or SIGQUIT when the child was ended by one of them (the user's interrupt), else 0.
  int interrupt() const;
};

/// The result of running a program directly (without a shell).
struct RunOutcome {
  int start_error = 0;  ///< errno when the program could not be started, else 0
  ExitStatus status;    ///< meaningful only when started
  bool started() const { return start_error == 0; }
};

/// A `RunOutcome` with everything the child wrote to its standard output and error.
struct CapturedRun : RunOutcome {
  std::string standard_output;
  std::string standard_error;
};

/// Runs `sh -c command`, inheriting standard streams, environment and working directory;
/// waits and ignores the exit status. If sh cannot be started: internal abort (101).
void run_shell_wait(const std::string& command);

/// `run_shell_wait` that gives the exit status.
ExitStatus run_shell_status(const std::string& command);

/// Runs `program` (looked up through PATH, no shell) with `arguments`, stdin from /dev/null,
/// stdout and stderr captured completely; never deadlocks on large output.
CapturedRun run_captured(const std::string& program, const std::vector<std::string>& arguments);

/// Runs `program` (looked up through PATH, no shell) with `arguments`, stdin from /dev/null,
/// stdout and stderr to /dev/null. A start failure is reported in the outcome, not an abort.
///
/// Every operation ends a failed wait the same way: an internal abort "Failed to execute
/// command 'COMMAND': REASON" (COMMAND: the shell's text, or the program and its first
/// argument).
RunOutcome run_quiet(const std::string& program, const std::vector<std::string>& arguments);
