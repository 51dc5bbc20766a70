#include "commands/update.h"

#include "process.h"

void update() { internal_abort("orvex: internal error: the update command is not built yet"); }
