#include "commands/reboot.h"

#include "process.h"

void reboot() { internal_abort("orvex: internal error: the reboot command is not built yet"); }

void reboot_fw() {
  internal_abort("orvex: internal error: the reboot -fw command is not built yet");
}
