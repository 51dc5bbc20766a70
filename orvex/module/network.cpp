// The entry of orvex-network.so: the commands that need HTTP, TLS and YAML. The program
// resolves the symbol below after loading the module (see network_commands.h); everything the
// commands share with the rest of orvex is taken from the program itself.

#include "commands/backup.h"
#include "commands/login.h"
#include "network_commands.h"

extern "C" {
extern const NetworkCommands orvex_network_commands;
const NetworkCommands orvex_network_commands{&login, &backup::main};
}
