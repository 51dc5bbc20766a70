#include "program_name.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "diagnostics.h"
#include "process_exit.h"

void record_program_name(const char *argv0) {
  if (argv0 == nullptr) {
    static const char message[] = "A NULL argv[0] was passed through an exec system call.\n";
    fwrite(message, 1, sizeof message - 1, stderr);
    exit_immediately(exit_failure);
  }

  // A libtool wrapper runs the real program as .libs/lt-NAME; users should see NAME.
  const char *slash = strrchr(argv0, '/');
  const char *base = slash != nullptr ? slash + 1 : argv0;
  if (base - argv0 >= 7 && memcmp(base - 7, "/.libs/", 7) == 0) {
    argv0 = base;
    if (strncmp(argv0, "lt-", 3) == 0) argv0 += 3;
  }

  // error() prints this variable in front of every message.
  program_invocation_name = const_cast<char *>(argv0);
}
