#pragma once

#include <exception>
#include <string_view>

/// Puts the process into the state every command relies on; `main` calls it before anything
/// else:
/// - SIGCHLD at its default, so that waiting for a child works even when the parent left it
///   ignored; SIGPIPE ignored, so that a reader that goes away makes a write fail instead of
///   ending orvex half-way through a command;
/// - descriptors 0, 1 and 2 that were closed are taken by /dev/null opened in the direction
///   they cannot serve, so they keep failing as closed ones would, and no file that orvex opens
///   later (a credentials file, the package list) can end up as its standard output;
/// - standard output's stdio stream remembers why a write to it failed, for `end_process`.
void start_process();

/// Writes all of `text` to standard output's descriptor, in one write call where the system
/// takes it at once. Returns false when it failed, now or at an earlier write (after one failure
/// nothing more is written: a later piece would stand where an earlier one is missing); the
/// reason is kept for `end_process`. Standard output's stdio stream writes through this too.
bool write_to_standard_output(std::string_view text);

/// Flushes and closes standard output and ends the process with `status` at once, without
/// running exit handlers (worker threads of the run time may still be running). If anything
/// written to standard output was lost, "orvex: write error: <reason>" goes to standard error
/// and a status of 0 becomes 1.
[[noreturn]] void end_process(int status);

/// The one path for unexpected failures: writes `diagnostic` and a line feed to standard error
/// and ends the process with status 101. Mounts made so far stay as they are. Allocates no
/// memory, so that it serves after an allocation failed too.
[[noreturn]] void internal_abort(std::string_view diagnostic);

/// The reason of an exception for a diagnostic: "out of memory" for a failed allocation, else
/// its own text.
std::string_view failure_reason(const std::exception& failure);
