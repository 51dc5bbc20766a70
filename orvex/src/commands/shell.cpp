#include "commands/shell.h"

#include <signal.h>

#include "checks.h"
#include "interruption.h"
#include "launch.h"
#include "output.h"
#include "util/fs.h"
#include "util/left_open.h"
#include "util/open_partition.h"
#include "util/partition_lock.h"

void shell() {
  ensure_system_marker();
  claim_system_partition();
  put_back_what_was_left_open();
  print_info("Mounting file systems ...");
  // An ordinary user's unmounts fail as the binds did; only an interrupted one is reported.
  OpenPartition open(unbind_steps("Unmounting file systems ...", false));
  mount_system();
  if (!stop_requested()) {
    print_info("Entering chroot ...");
    // chroot starts the user's shell inside /system on the inherited terminal; how the user
    // leaves it does not matter. The exact command text the system runs, the inner `sh -c`
    // included.
    run_shell_wait("sh -c '/usr/sbin/chroot /system'");
    // Jobs that the user left running in the chroot (nohup, a daemon) would keep the binds
    // busy: they are hung up on, as a terminal that closes would.
    end_left_behind(SIGHUP);
  }
  open.put_back();
  end_if_interrupted();
  print_info("Leaving chroot ...");
}
