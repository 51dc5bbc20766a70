#include "checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include "process.h"
#include "utilities.h"

void ensure_system_marker() {
  struct stat metadata;
  if (stat("/user", &metadata) != 0) {
    print_fail("orvex can only be executed on a VantreOS system");
    end_process(1);
  }
}

void ensure_root() {
  if (geteuid() != 0) {
    print_fail("You need to be root to use this command");
    end_process(1);
  }
}
