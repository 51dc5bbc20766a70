#include "commands/update.h"

#include "args.h"
#include "checks.h"
#include "commands/mount.h"
#include "launch.h"
#include "output.h"
#include "util/fs.h"
#include "util/holds.h"
#include "util/open_partition.h"
#include "util/partition_lock.h"

namespace {

/// Held, read-only, unbound: the put-back steps skip the checks, which passed at the start; a
/// check failing half-way (an upgrade that removed "/user") must not leave the partition open.
std::vector<PutBackStep> put_back_steps() {
  std::vector<PutBackStep> steps;
  steps.emplace_back(hold_userspace_packages);  // a failed hold prints its own FAIL line
  steps.emplace_back([] {
    if (remount_system(true)) return true;
    print_fail("Failed to remount /system in ro mode");
    return false;
  });
  for (PutBackStep& step : unbind_steps("Unmounting system bindings in /system ...", true)) {
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace

void update() {
  ensure_system_marker();
  ensure_root();
  claim_system_partition();
  print_info("Starting os update ...");
  OpenPartition open(put_back_steps());
  remount(false);
  if (!stop_requested()) mount();
  // apt's own exit status is left alone: a failed or declined upgrade still ends with the
  // partition held, read-only and unbound.
  if (!stop_requested()) {
    if (OPTIONS->yes) {
      run_shell_wait("/usr/sbin/chroot /system sh -c 'apt update && apt -y upgrade'");
    } else {
      run_shell_wait("/usr/sbin/chroot /system sh -c 'apt update && apt upgrade'");
    }
  }
  const bool put_back = open.put_back();
  end_if_interrupted();
  if (!put_back) end_process(1);
  print_info("Finished os update ...");
}
