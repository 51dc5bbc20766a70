/*
 * Messages go out through error() with status 0, which makes it return, so ending the process is
 * left to the functions of process_exit.h.
 */
#include "diagnostics.h"

#include <errno.h>
#include <error.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "gettext.h"
#include "process_exit.h"

int exit_failure = 2;

void syntax_error(const char *format, ...) {
  va_list operands;
  va_start(operands, format);
  char *message;
  int length = vasprintf(&message, _(format), operands);
  va_end(operands);

  // After a failed vasprintf the content of message is undefined, so this branch ends without
  // reading or freeing it.
  if (length < 0) {
    if (errno == ENOMEM) memory_exhausted();
    error(0, errno, "%s", _("unable to display error message"));
    exit_immediately(exit_failure);
  }

  // error() flushes standard output first, then writes "NAME: MESSAGE\n" to standard error.
  error(0, 0, "%s", message);
  free(message);
  exit_normally(exit_failure);
}

void memory_exhausted() {
  error(0, 0, "%s", _("memory exhausted"));
  exit_normally(exit_failure);
}
