/*
 * Releases the apt holds on the userspace packages and prints whether that worked.
 */
#include "commands/unlock.h"

#include "checks.h"
#include "output.h"
#include "util/apt_mark.h"
#include "util/dpkg.h"
#include "util/left_open.h"
#include "util/partition_lock.h"

void unlock() {
  ensure_system_marker();
  ensure_root();
  claim_system_partition();
  put_back_what_was_left_open();
  print_info("Unlocking apt (DANGEROUS!) ...");
  const PackageList packages = get_packages();
  // After an interrupted listing apt_mark is not called, so no hold is released and failure is
  // printed.
  if (!packages.interrupted && apt_mark("unhold", packages.names)) {
    print_info("Finished apt unlocking");
  } else {
    print_fail("Command execution failed");
  }
}
