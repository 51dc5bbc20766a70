#pragma once

#include <string_view>
#include <vector>

#include "util/open_partition.h"

// What a run has opened of /system (read-write, which binds), kept in a small file beside the
// lock, so that a run that ends without putting the machine back (SIGKILL) is found by the
// next. The file is written before each change and removed once nothing is open any more; it is
// kept only by a run that holds the partition lock, and trusted only as a regular file of
// root's with mode 0600.

/// The file: "pid N", "since SECONDS" (since the epoch), "read-write" and one "bind POINT"
/// line for each bind, in this order.
inline constexpr std::string_view LEFT_OPEN_PATH = "/run/orvex.state";

/// The mount points of the binds, in the order they are made.
inline constexpr std::string_view BIND_POINTS[] = {"/system/dev", "/system/sys", "/system/proc"};

/// While recording (from the opening of the partition by update or shell until its put-back),
/// the changes below are noted; outside it (the commands mount and remount, which leave the
/// partition open on purpose) they are not.
void record_opening(bool recording);

/// Notes that /system is (about to be) read-write, or back to read-only.
void note_read_write(bool open);

/// Notes that the bind at BIND_POINTS[index] is (about to be) made, or gone.
void note_bind(int index, bool open);

/// True while the bind at BIND_POINTS[index] is noted as made by this run (or, after a
/// recovery, by the run before).
bool bind_noted(int index);

/// After the lock is taken, once a run: when a previous run left /system open, says so in one line
/// on standard error ("a previous orvex run (PID N) ended without putting /system back; putting it
/// back now") and puts back what it noted (holds and read-only for a read-write partition, then
/// its binds). A put-back that does not get there ends the run with status 1, before the
/// command's own work; a signal during it ends the run by that signal.
void put_back_what_was_left_open();

/// The put-back steps of a read-write partition, without the checks (which passed at the
/// start; a check failing half-way, an upgrade that removed "/user", must not leave the
/// partition open): the userspace packages held, then /system read-only (the FAIL line
/// "Failed to remount /system in ro mode" when it did not get there).
std::vector<PutBackStep> read_only_steps();
