/*
 * Holds the userspace packages once the checks, partition claim and put-back of leftovers are
 * done.
 */
#include "commands/lock.h"

#include "checks.h"
#include "util/holds.h"
#include "util/left_open.h"
#include "util/partition_lock.h"

void lock() {
  ensure_system_marker();
  ensure_root();
  claim_system_partition();
  put_back_what_was_left_open();
  hold_userspace_packages();
}
