#include "commands/unlock.h"

#include "process.h"

void unlock() { internal_abort("orvex: internal error: the unlock command is not built yet"); }
