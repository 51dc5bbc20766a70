#include "network_commands.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "process.h"

namespace {

/// The directory of the running executable; the build tree keeps the module beside it.
std::string executable_directory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string directory(path, static_cast<std::size_t>(length));
  return directory.substr(0, directory.rfind('/') + 1);
}

const NetworkCommands* load() {
  // Beside the executable (a build tree), else where an installation puts it relative to the
  // executable's bin directory. Both are absolute paths: the library search path plays no
  // part.
  const std::string directory = executable_directory();
  const std::string candidates[] = {directory + "orvex-network.so",
                                    directory + ORVEX_NETWORK_MODULE_FROM_BIN};
  std::string reasons;
  for (const std::string& candidate : candidates) {
    if (candidate.front() != '/' || access(candidate.c_str(), F_OK) != 0) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      reasons += std::string("; ") + dlerror();
      continue;
    }
    if (void* commands = dlsym(module, NETWORK_COMMANDS_SYMBOL)) {
      return static_cast<const NetworkCommands*>(commands);
    }
    reasons += "; " + candidate + " has no " + NETWORK_COMMANDS_SYMBOL;
  }
  internal_abort("Failed loading the network commands: no loadable orvex-network.so beside " +
                 directory + " or at " + directory + ORVEX_NETWORK_MODULE_FROM_BIN + reasons);
}

}  // namespace

const NetworkCommands& network_commands() {
  static const NetworkCommands* const commands = load();
  return *commands;
}
