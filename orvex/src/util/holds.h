#pragma once

/// The hold of every userspace package, without the checks and the lock: "Locking apt ...",
/// the package list, one apt-mark hold, then "Finished apt locking" or the FAIL line "Command
/// execution failed". When a signal ends the listing, apt-mark is not started (a failed hold).
/// True when held.
bool hold_userspace_packages();
