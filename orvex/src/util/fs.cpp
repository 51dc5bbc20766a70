#include "util/fs.h"

#include "launch.h"

void mount_system() {
  run_shell_wait("sh -c 'mount --bind /dev /system/dev'");
  run_shell_wait("sh -c 'mount --bind /sys /system/sys'");
  run_shell_wait("sh -c 'mount --bind /proc /system/proc'");
}

void umount_system() {
  run_shell_wait("sh -c 'umount /system/dev'");
  run_shell_wait("sh -c 'umount /system/sys'");
  run_shell_wait("sh -c 'umount /system/proc'");
}
