// The entry of orvex-network.so, the commands that need HTTP, TLS and YAML, and the one symbol
// the module exports. The program calls it after loading the module (see network_module.h);
// what the commands share with the rest of orvex (the command line, the output unit, the end
// of the process) they call back in the program.

#include "commands/command_table.h"
#include "network_module.h"

#define ORVEX_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

ORVEX_MODULE_ENTRY NetworkHandler orvex_network_handler(Command command) {
#define ORVEX_PROGRAM_ROW(word, command, handler)
#define ORVEX_NETWORK_ROW(word, command, handler) \
  case Command::command:                          \
    return &handler;
  switch (command) {
    ORVEX_COMMANDS(ORVEX_PROGRAM_ROW, ORVEX_NETWORK_ROW)
    default:
      return nullptr;
  }
#undef ORVEX_PROGRAM_ROW
#undef ORVEX_NETWORK_ROW
}
