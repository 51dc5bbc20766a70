#pragma once

/// Returns when "/user" exists (links followed; any kind of file). Otherwise prints the FAIL
/// line "orvex can only be executed on a VantreOS system" and ends the process with status 1.
void ensure_system_marker();

/// Returns when the effective user id is 0. Otherwise prints the FAIL line
/// "You need to be root to use this command" and ends the process with status 1.
void ensure_root();
