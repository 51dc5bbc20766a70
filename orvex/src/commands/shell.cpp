#include "commands/shell.h"

#include "process.h"

void shell() { internal_abort("orvex: internal error: the shell command is not built yet"); }
