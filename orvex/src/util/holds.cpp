#include "util/holds.h"

#include "output.h"
#include "util/apt_mark.h"
#include "util/dpkg.h"

bool hold_userspace_packages() {
  print_info("Locking apt ...");
  const PackageList packages = get_packages();
  if (!packages.interrupted && apt_mark("hold", packages.names)) {
    print_info("Finished apt locking");
    return true;
  }
  print_fail("Command execution failed");
  return false;
}
