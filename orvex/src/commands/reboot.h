#pragma once

/// "reboot": restarts the machine.
void reboot();
/// "reboot -fw": makes boot entry 0 the next boot, then restarts the machine.
void reboot_fw();
