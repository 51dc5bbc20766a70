// The entry of orvex-network.so, the commands that need HTTP, TLS and YAML, and the one symbol
// the module exports. The program calls it after loading the module (see network_loader.h);
// what the commands share with the rest of orvex (the command line, the output unit, the end
// of the process) they call back in the program. The asynchronous run time lives here with
// them: only they wait for anything.

#include <sys/prctl.h>
#include <sys/resource.h>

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
  // The commands hold the user's token in memory: no core dump may keep a copy of it, and
  // only root may look into the process (its memory through /proc or a debugger).
  const rlimit no_core{0, 0};
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0)
    internal_abort("Failed running the " + ARGS->command_word +
                   " command: core dumps cannot be turned off");
  Runtime runtime;
  *failure = runtime.block_on(handler());
  runtime.shutdown();
}
