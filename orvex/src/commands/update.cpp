#include "commands/update.h"

#include "args.h"
#include "checks.h"
#include "commands/mount.h"
#include "launch.h"
#include "output.h"
#include "util/fs.h"
#include "util/left_open.h"
#include "util/open_partition.h"
#include "util/partition_lock.h"

namespace {

/// Held, read-only, unbound.
std::vector<PutBackStep> put_back_steps() {
  std::vector<PutBackStep> steps = read_only_steps();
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
  put_back_what_was_left_open();
  print_info("Starting os update ...");
  OpenPartition open(put_back_steps());
  note_read_write(true);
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
