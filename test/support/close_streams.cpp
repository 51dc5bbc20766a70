#include "close_streams.h"

#include <errno.h>
#include <error.h>
#include <stdio_ext.h>

#include "diagnostics.h"
#include "gettext.h"
#include "process_exit.h"

int close_stream(FILE *stream) {
  const bool some_pending = __fpending(stream) != 0;
  const bool failed_before = ferror(stream) != 0;
  const bool close_failed = fclose(stream) != 0;

  // A descriptor that was never open is no loss as long as nothing waited to be written to it.
  if (failed_before || (close_failed && (some_pending || errno != EBADF))) {
    if (!close_failed) errno = 0;
    return EOF;
  }
  return 0;
}

void close_standard_streams() {
  if (close_stream(stdout) != 0) {
    error(0, errno, "%s", _("write error"));
    exit_immediately(exit_failure);
  }
  if (close_stream(stderr) != 0) exit_immediately(exit_failure);
}
