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
  // An apt-mark that cannot be started (missing, not executable, a list too long for one
  // command line) holds nothing: a failed hold like any other, and an update goes on. Only
  // without an exit status can the hold be reported neither as done nor as failed.
  if (outcome.started() && outcome.wait_error != 0) {
    internal_abort("Failed to execute command 'apt-mark " + std::string(action) +
                   "': " + std::strerror(outcome.wait_error));
  }
  return outcome.success();
}
