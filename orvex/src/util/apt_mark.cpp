#include "util/apt_mark.h"

#include <cstring>

#include "launch.h"
#include "process.h"

bool apt_mark(std::string_view action, const std::vector<std::string>& packages) {
  std::vector<std::string> arguments;
  arguments.reserve(packages.size() + 1);
  arguments.emplace_back(action);
  arguments.insert(arguments.end(), packages.begin(), packages.end());

  const RunOutcome outcome = run_quiet("apt-mark", arguments);
  // Without its exit status a hold can be reported neither as done nor as failed.
  if (!outcome.started() || outcome.wait_error != 0) {
    const int error = outcome.started() ? outcome.wait_error : outcome.start_error;
    internal_abort("Failed to execute command 'apt-mark " + std::string(action) +
                   "': " + std::strerror(error));
  }
  return outcome.status.success();
}
