#pragma once

/// "shell": an interactive shell chrooted into /system with /dev, /sys and /proc bound.
void shell();
