#pragma once

// util/ holds the system-partition steps that drive outside tools: the /system binds (fs),
// the package list (dpkg) and the package holds (apt_mark).

/// Binds /dev, /sys and /proc onto /system/dev, /system/sys and /system/proc, in this order,
/// each whether or not the previous one worked. No checks, no messages.
void mount_system();

/// Unmounts /system/dev, /system/sys and /system/proc, in this order, likewise.
void umount_system();
