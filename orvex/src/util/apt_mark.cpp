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
  if (!outcome.started()) {
    internal_abort("Failed to execute command 'apt-mark " + std::string(action) +
                   "': " + std::strerror(outcome.start_error));
  }
  return outcome.status.success();
}
