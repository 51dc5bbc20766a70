#include "util/apt_mark.h"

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
  // command line) holds nothing: a failed hold like any other, and an update goes on. Without
  // an exit status run_quiet has ended the run ("Failed to execute command 'apt-mark hold'").
  return outcome.started() && outcome.status.success();
}
