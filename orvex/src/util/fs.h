#pragma once

#include <string_view>
#include <vector>

#include "util/open_partition.h"

/// Binds /dev, /sys and /proc onto /system/dev, /system/sys and /system/proc, in this order,
/// each whether or not the previous one worked; once a stop is requested (interruption.h), no
/// further bind starts. No checks, no messages.
void mount_system();

/// Unmounts /system/dev, /system/sys and /system/proc, in this order, each whatever happened
/// before. True when every umount succeeded.
bool umount_system();

/// The unmounts of `umount_system` as put-back steps: the INFO line `announce`, the three
/// unmounts, then the FAIL line "Failed to unmount system bindings in /system" when a signal
/// ended one or, if `failure_counts`, one failed to remove a bind that `mount_system` made in
/// this run. Such a step is not back. `only_noted`: only the binds noted (util/left_open.h) are
/// unmounted, the others left alone.
std::vector<PutBackStep> unbind_steps(std::string_view announce, bool failure_counts,
                                      bool only_noted = false);

/// Remounts /system read-only (`readonly`) or read-write, after its INFO line; true when the
/// mount program succeeded. No checks.
bool remount_system(bool readonly);
