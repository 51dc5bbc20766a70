#include "network_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output.h"

namespace {

constexpr const char* MODULE_NAME = "orvex-network.so";

/// Where the module may be, in the order tried; `why_only_installed` is set when the running
/// executable's location is unknown and only the installed path is left. All are absolute, so
/// the library search path plays no part.
std::vector<std::string> candidates(std::string& why_only_installed) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0 || path[0] != '/') {
    why_only_installed = std::string("the program's own location is unknown (/proc/self/exe: ") +
                         (length < 0 ? std::strerror(errno) : "not an absolute path") + ")";
    return {ORVEX_NETWORK_MODULE_INSTALLED};
  }
  // A build tree keeps the module beside the executable; an installation in lib/orvex/
  // beside the executable's bin/.
  const std::filesystem::path directory =
      std::filesystem::path(std::string(path, static_cast<std::size_t>(length))).parent_path();
  return {(directory / MODULE_NAME).string(),
          (directory / ORVEX_NETWORK_MODULE_FROM_BIN).lexically_normal().string()};
}

NetworkEntry load() {
  std::string why_only_installed;
  const std::vector<std::string> paths = candidates(why_only_installed);
  std::string tried;
  std::string reasons;
  for (const std::string& candidate : paths) {
    tried += (tried.empty() ? "" : ", ") + candidate;
    if (access(candidate.c_str(), F_OK) != 0) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      reasons += std::string("; ") + dlerror();
      continue;
    }
    if (void* entry = dlsym(module, NETWORK_ENTRY_SYMBOL)) {
      return reinterpret_cast<NetworkEntry>(entry);
    }
    reasons += "; " + candidate + " has no " + NETWORK_ENTRY_SYMBOL;
  }
  if (!why_only_installed.empty()) reasons += "; " + why_only_installed;
  internal_abort("Failed loading the network commands: no loadable " + std::string(MODULE_NAME) +
                 " at " + tried + reasons);
}

}  // namespace

NetworkEntry network_entry() {
  static const NetworkEntry entry = load();
  return entry;
}
