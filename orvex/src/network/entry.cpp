// The entry of orvex-network.so, the commands that need HTTP, TLS and YAML, and the one symbol
// the module exports. The program calls it after loading the module (see network_loader.h);
// what the commands share with the rest of orvex (the command line, the output unit, the end
// of the process) they call back in the program. The asynchronous run time lives here with
// them: only they wait for anything.

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <string>

#include "commands/backup.h"
#include "commands/command_table.h"
#include "commands/login.h"
#include "network/runtime.h"
#include "network_loader.h"
#include "output.h"

namespace {

using NetworkHandler = boost::asio::awaitable<void> (*)();

NetworkHandler handler_of(Command command) {
#define ORVEX_PROGRAM_ROW(word, command, handler)
#define ORVEX_NETWORK_ROW(word, command, handler) \
  case Command::command:                          \
    return &handler;
  switch (command) {
    ORVEX_COMMANDS(ORVEX_PROGRAM_ROW, ORVEX_NETWORK_ROW)
    default:
      internal_abort("Failed running the " + ARGS->command_word +
                     " command: orvex-network.so has no handler for it");
  }
#undef ORVEX_PROGRAM_ROW
#undef ORVEX_NETWORK_ROW
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void orvex_network_run(
    Command command, std::exception_ptr* failure) {
  const NetworkHandler handler = handler_of(command);
  Runtime runtime;
  *failure = runtime.block_on(handler());
  runtime.shutdown();
}
