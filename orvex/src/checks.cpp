/*
 * Tests the system marker and the effective user id; any stat error, not just absence, counts as
 * missing.
 */
#include "checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include "output.h"

void ensure_system_marker() {
  struct stat metadata;
  if (stat("/user", &metadata) != 0) {
    fail(fail_line("orvex can only be executed on a VantreOS system"));
  }
}

void ensure_root() {
  if (geteuid() != 0) {
    fail(fail_line("You need to be root to use this command"));
  }
}
