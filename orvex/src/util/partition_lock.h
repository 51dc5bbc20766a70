#pragma once

#include <string_view>

/// The lock file; a write lock on it (fcntl) is held by the one run that may change /system or
/// the holds.
inline constexpr std::string_view PARTITION_LOCK_PATH = "/run/orvex.lock";

/// Takes the exclusive lock for the rest of the run (a second call in the same run does
/// nothing). The kernel releases it when the process ends, however it ends; the programs that
/// orvex starts do not inherit it.
/// - While another run holds it: one line naming that run's PID (as the kernel reports the
///   holder of the lock) on standard error, status 1, before anything is changed.
/// - The lock file is opened without following a symbolic link and trusted only when it is a
///   regular file of root's with mode 0600: root replaces any other, an ordinary user is
///   refused with one line.
/// - Where /run cannot hold the file (read-only, missing), root goes on after one warning line
///   that runs are not kept apart; an ordinary user who cannot open the file (it is root's)
///   goes on without it, since such a user can change nothing that the lock guards.
/// - Any other failure to open or lock the file ends the run likewise, status 1.
void claim_system_partition();

/// True once this run holds the lock (false where it goes on without one).
bool holding_partition_lock();
