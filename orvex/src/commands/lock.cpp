#include "commands/lock.h"

#include "process.h"

void lock() { internal_abort("orvex: internal error: the lock command is not built yet"); }
