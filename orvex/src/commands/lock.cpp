#include "commands/lock.h"

#include "checks.h"
#include "output.h"
#include "util/apt_mark.h"
#include "util/dpkg.h"

void lock() {
  ensure_system_marker();
  ensure_root();
  print_info("Locking apt ...");
  if (apt_mark("hold", get_packages())) {
    print_info("Finished apt locking");
  } else {
    print_fail("Command execution failed");
  }
}
