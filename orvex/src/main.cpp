#include <boost/asio/awaitable.hpp>
#include <exception>
#include <stdexcept>
#include <string>

#include "args.h"
#include "commands/about.h"
#include "commands/help.h"
#include "commands/lock.h"
#include "commands/mount.h"
#include "commands/reboot.h"
#include "commands/shell.h"
#include "commands/unlock.h"
#include "commands/update.h"
#include "network_commands.h"
#include "output.h"
#include "process.h"
#include "runtime.h"

namespace {

/// Runs a synchronous handler. It reports its own failures and ends the process for them, so
/// whatever it throws (an allocation that failed, say) is unexpected: an internal abort that
/// names the command.
template <typename Handler>
void run_synchronous(Handler handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    internal_abort("Failed running the " + ARGS->command_word +
                   " command: " + std::string(failure_reason(failure)));
  }
}

/// The main task: calls the one handler that the command word selects.
boost::asio::awaitable<void> dispatch() {
  // One line per row of the command table.
  // clang-format off
  switch (ARGS->command) {
    case Command::Shell: run_synchronous(shell); break;
    case Command::About: about();
    case Command::Mount: run_synchronous(mount); break;
    case Command::Umount: run_synchronous(umount); break;
    case Command::Remount: run_synchronous([] { remount(OPTIONS->readonly); }); break;
    case Command::Update: run_synchronous(update); break;
    case Command::Lock: run_synchronous(lock); break;
    case Command::Unlock: run_synchronous(unlock); break;
    case Command::Reboot:
      run_synchronous([] {
        if (OPTIONS->firmware) {
          reboot_fw();
        } else {
          reboot();
        }
      });
      break;
    case Command::Login: co_await network_commands().login(); break;
    case Command::Backup: co_await network_commands().backup_main(); break;
    case Command::Help: help();
  }
  // clang-format on
}

}  // namespace

int main(int argc, char** argv) {
  start_process();
  record_argument_list(argc, argv);
  Runtime runtime;
  std::exception_ptr failure = runtime.block_on(dispatch());
  runtime.shutdown();
  if (!failure) end_process(0);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& report) {
    end_with_error_report(report);
  } catch (...) {
    end_with_error_report(std::runtime_error("unknown error"));
  }
}
