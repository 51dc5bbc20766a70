#pragma once

#include <stdio.h>

/// Closes STREAM and tells whether anything written to it may have been lost: 0 when all went
/// well, EOF otherwise, with errno describing the failure (0 when the stream had failed earlier
/// and the failure left no error number).
int close_stream(FILE *stream);

/// Registered with atexit(): closes standard output and standard error, and turns a failure into
/// the failure status at once.
void close_standard_streams();
