#pragma once

/// "update": upgrades the system partition inside a chroot, then holds the userspace packages.
void update();
