#pragma once

/// Binds /dev, /sys and /proc onto /system/dev, /system/sys and /system/proc, in this order,
/// each whether or not the previous one worked. No checks, no messages.
void mount_system();

/// Unmounts /system/dev, /system/sys and /system/proc, in this order, likewise.
void umount_system();
