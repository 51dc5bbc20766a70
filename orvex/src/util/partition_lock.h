#pragma once

#include <string_view>

/// The lock file; an flock on it is held by the one run that may change /system or the holds.
inline constexpr std::string_view PARTITION_LOCK_PATH = "/run/orvex.lock";

/// Takes the exclusive lock for the rest of the run (a second call in the same run does
/// nothing). The kernel releases it when the process ends, however it ends; the programs that
/// orvex starts do not inherit it. While another run holds it: one line naming that run's PID
/// on standard error, status 1, before anything is changed. A lock file that root cannot open
/// or lock ends the run likewise; an ordinary user who cannot open it (it is root's) goes on
/// without it, since such a user can change nothing that the lock guards.
void claim_system_partition();
