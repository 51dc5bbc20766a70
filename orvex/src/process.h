#pragma once

#include <string_view>

/// Flushes standard output and standard error and ends the process with `status` at once,
/// without running exit handlers (worker threads of the run time may still be running).
[[noreturn]] void end_process(int status);

/// The one path for unexpected failures: writes `diagnostic` and a line feed to standard error
/// and ends the process with status 101. Mounts made so far stay as they are.
[[noreturn]] void internal_abort(std::string_view diagnostic);
