#include "commands/reboot.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "launch.h"
#include "process.h"
#include "utilities.h"

namespace {

/// Writes all of `bytes` to standard error; false when the write fails. A standard error that
/// is a pipe nobody reads any more is such a failure too, not the end of the process by SIGPIPE.
bool copy_to_standard_error(std::string_view bytes) {
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  bool copied = true;
  while (!bytes.empty()) {
    const ssize_t written = write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      copied = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  sigaction(SIGPIPE, &previous, nullptr);
  return copied;
}

/// Runs `program` with its output captured. One that cannot be started ends the process; one
/// that fails has its error output passed on, and only a failure to pass it on ends the
/// process, with `copy_failure` as the FAIL message. Its standard output is never shown.
void run_step(const std::string& program, const std::vector<std::string>& arguments,
              std::string_view copy_failure) {
  const CapturedRun run = run_captured(program, arguments);
  if (!run.started()) {
    print_fail("Failed to run command");
    end_process(1);
  }
  if (!run.status.success() && !copy_to_standard_error(run.standard_error)) {
    print_fail(copy_failure);
    end_process(1);
  }
}

}  // namespace

void reboot() {
  ensure_root();
  print_info("Rebooting system");
  run_step("reboot", {}, "Failed to reboot");
}

void reboot_fw() {
  ensure_root();
  run_step("efibootmgr", {"--bootnext", "0"}, "Failed to set bootnext");
  print_info("Rebooting system into firmware settings");
  run_step("reboot", {}, "Failed to reboot");
}
