#include "commands/reboot.h"

#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "interruption.h"
#include "launch.h"
#include "output.h"
#include "util/partition_lock.h"

namespace {

/// Runs `program` with its output captured. One that cannot be started ends the process; one
/// that fails has its error output passed on, and only a failure to pass it on ends the
/// process, with `copy_failure` as the FAIL message. Its standard output is never shown.
void run_step(const std::string& program, const std::vector<std::string>& arguments,
              std::string_view copy_failure) {
  const CapturedRun run = run_captured(program, arguments);
  if (!run.started()) fail(fail_line("Failed to run command"));
  if (!run.status.success() && !write_in_one_piece(Stream::err, run.standard_error)) {
    fail(fail_line(copy_failure));
  }
}

}  // namespace

void reboot() {
  ensure_root();
  claim_system_partition();  // not while another run changes /system
  print_info("Rebooting system");
  run_step("reboot", {}, "Failed to reboot");
}

void reboot_fw() {
  ensure_root();
  claim_system_partition();
  run_step("efibootmgr", {"--bootnext", "0"}, "Failed to set bootnext");
  // Interrupted by the user: no reboot follows.
  end_if_interrupted();
  print_info("Rebooting system into firmware settings");
  run_step("reboot", {}, "Failed to reboot");
}
