#include "commands/unlock.h"

#include "checks.h"
#include "output.h"
#include "util/apt_mark.h"
#include "util/dpkg.h"

void unlock() {
  ensure_system_marker();
  ensure_root();
  print_info("Unlocking apt (DANGEROUS!) ...");
  if (apt_mark("unhold", get_packages())) {
    print_info("Finished apt unlocking");
  } else {
    print_fail("Command execution failed");
  }
}
