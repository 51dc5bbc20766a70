#include "commands/update.h"

#include "args.h"
#include "checks.h"
#include "commands/lock.h"
#include "commands/mount.h"
#include "launch.h"
#include "output.h"

void update() {
  ensure_system_marker();
  ensure_root();
  print_info("Starting os update ...");
  remount(false);
  mount();
  // apt's own exit status is left alone: a failed or declined upgrade still ends with the
  // partition held, read-only and unbound.
  if (OPTIONS->yes) {
    run_shell_wait("/usr/sbin/chroot /system sh -c 'apt update && apt -y upgrade'");
  } else {
    run_shell_wait("/usr/sbin/chroot /system sh -c 'apt update && apt upgrade'");
  }
  lock();
  remount(true);
  umount();
  print_info("Finished os update ...");
}
