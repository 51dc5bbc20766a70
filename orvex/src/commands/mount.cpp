/*
 * Changes how /system is mounted: remount sets its write access, mount adds the /dev, /sys and
 * /proc binds, and umount removes them.
 */
#include "commands/mount.h"

#include "checks.h"
#include "output.h"
#include "util/fs.h"
#include "util/left_open.h"
#include "util/open_partition.h"
#include "util/partition_lock.h"

void remount(bool readonly) {
  ensure_system_marker();
  ensure_root();
  // update calls remount and mount with the partition already claimed, so claiming again in one
  // process must work.
  claim_system_partition();
  put_back_what_was_left_open();
  remount_system(readonly);
}

void mount() {
  ensure_system_marker();
  ensure_root();
  claim_system_partition();
  put_back_what_was_left_open();
  print_info("Binding /dev, /sys and /proc to /system ...");
  mount_system();
}

void umount() {
  ensure_system_marker();
  ensure_root();
  claim_system_partition();
  put_back_what_was_left_open();
  // A hang-up half-way must not leave the later binds in place.
  OpenPartition unbinding(unbind_steps("Unmounting system bindings in /system ...", false));
  unbinding.put_back();
}
