#include "util/apt_mark.h"

#include <cstring>
#include <utility>

#include "launch.h"
#include "output.h"

bool apt_mark(std::string_view action, std::vector<std::string> packages) {
  // The names move up by two; a long list is not copied. After "--" a name that begins with
  // "-" is a name still, not an option.
  std::vector<std::string> arguments = std::move(packages);
  arguments.insert(arguments.begin(), {std::string(action), "--"});

  const RunOutcome outcome = run_quiet("apt-mark", arguments);
  // An apt-mark that cannot be started (missing, not executable, a list too long for one
  // command line) holds nothing: a failed hold like any other, and an update goes on. Only
  // without an exit status can the hold be reported neither as done nor as failed.
  if (outcome.started() && outcome.wait_error != 0) {
    internal_abort("Failed to execute command 'apt-mark " + std::string(action) +
                   "': " + std::strerror(outcome.wait_error));
  }
  return outcome.started() && outcome.status.success();
}
