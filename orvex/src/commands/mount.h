#pragma once

/// "remount": /system read-only when `readonly`, else read-write.
void remount(bool readonly);
/// "mount": binds /dev, /sys and /proc into /system.
void mount();
/// "umount": removes those binds.
void umount();
