#include <exception>
#include <stdexcept>
#include <string>

#include "args.h"
#include "commands/about.h"
#include "commands/command_table.h"
#include "commands/help.h"
#include "commands/lock.h"
#include "commands/mount.h"
#include "commands/reboot.h"
#include "commands/shell.h"
#include "commands/unlock.h"
#include "commands/update.h"
#include "interruption.h"
#include "network_loader.h"
#include "output.h"
#include "process.h"

namespace {

/// Runs a synchronous handler. It reports its own failures and ends the process for them, so
/// whatever it throws (an allocation that failed, say) is unexpected: an internal abort that
/// names the command. A handler that an interrupt cut short ends by that signal.
template <typename Handler>
void run_synchronous(Handler handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    internal_abort("Failed running the " + ARGS->command_word +
                   " command: " + std::string(failure_reason(failure)));
  }
  end_if_interrupted();
}

/// Runs a NETWORK row's handler in the network module and ends with what it gave back.
[[noreturn]] void run_in_network_module(Command command) {
  std::exception_ptr failure;
  network_entry()(command, &failure);
  if (!failure) end_process(0);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& report) {
    end_with_error_report(report);
  } catch (...) {
    end_with_error_report(std::runtime_error("unknown error"));
  }
}

/// Calls the one handler that the command word selects (commands/command_table.h).
void dispatch() {
#define ORVEX_PROGRAM_ROW(word, command, handler) \
  case Command::command:                          \
    run_synchronous(handler);                     \
    break;
#define ORVEX_NETWORK_ROW(word, command, handler) \
  case Command::command:                          \
    run_in_network_module(Command::command);
  switch (ARGS->command) {
    ORVEX_COMMANDS(ORVEX_PROGRAM_ROW, ORVEX_NETWORK_ROW)
    case Command::Help:
      help();
  }
#undef ORVEX_PROGRAM_ROW
#undef ORVEX_NETWORK_ROW
}

}  // namespace

int main(int argc, char** argv) {
  start_process();
  record_argument_list(argc, argv);
  dispatch();
  end_process(0);
}
