#include <boost/asio/awaitable.hpp>
#include <cstdio>
#include <exception>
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
#include "error_report.h"
#include "network_commands.h"
#include "process.h"
#include "runtime.h"

namespace {

/// The main task: calls the one handler that the command word selects.
boost::asio::awaitable<void> dispatch() {
  // One line per row of the command table.
  // clang-format off
  switch (ARGS->command) {
    case Command::Shell: shell(); break;
    case Command::About: about();
    case Command::Mount: mount(); break;
    case Command::Umount: umount(); break;
    case Command::Remount: remount(OPTIONS->readonly); break;
    case Command::Update: update(); break;
    case Command::Lock: lock(); break;
    case Command::Unlock: unlock(); break;
    case Command::Reboot:
      if (OPTIONS->firmware) {
        reboot_fw();
      } else {
        reboot();
      }
      break;
    case Command::Login: co_await network_commands().login(); break;
    case Command::Backup: co_await network_commands().backup_main(); break;
    case Command::Help: help();
  }
  // clang-format on
}

void print_error_report(const std::exception& report) {
  std::string text = "Error: " + render_error_report(report) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  record_argument_list(argc, argv);
  Runtime runtime;
  std::exception_ptr failure = runtime.block_on(dispatch());
  runtime.shutdown();
  if (!failure) end_process(0);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& report) {
    print_error_report(report);
  } catch (...) {
    std::fputs("Error: unknown error\n", stderr);
  }
  end_process(1);
}
