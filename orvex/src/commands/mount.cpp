#include "commands/mount.h"

#include "checks.h"
#include "launch.h"
#include "output.h"
#include "util/fs.h"

void remount(bool readonly) {
  ensure_system_marker();
  ensure_root();
  if (readonly) {
    print_info("Remounting /system in ro mode...");
    run_shell_wait("mount -o remount,ro /system");
  } else {
    print_info("Remounting /system in rw mode...");
    run_shell_wait("mount -o remount,rw /system");
  }
}

void mount() {
  ensure_system_marker();
  ensure_root();
  print_info("Binding /dev, /sys and /proc to /system ...");
  mount_system();
}

void umount() {
  ensure_system_marker();
  ensure_root();
  print_info("Unmounting system bindings in /system ...");
  umount_system();
}
