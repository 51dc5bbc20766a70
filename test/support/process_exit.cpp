/*
 * Passes the status on to exit() or _exit() unchanged.
 */
#include "process_exit.h"

#include <stdlib.h>
#include <unistd.h>

void exit_normally(int status) { exit(status); }

void exit_immediately(int status) { _exit(status); }
