#include "commands/shell.h"

#include "checks.h"
#include "launch.h"
#include "output.h"
#include "util/fs.h"

void shell() {
  ensure_system_marker();
  print_info("Mounting file systems ...");
  mount_system();
  print_info("Entering chroot ...");
  // chroot starts the user's shell inside /system on the inherited terminal; how the user
  // leaves it does not matter.
  run_shell_wait("sh -c '/usr/sbin/chroot /system'");
  print_info("Unmounting file systems ...");
  umount_system();
  print_info("Leaving chroot ...");
}
