#include "util/dpkg.h"

#include "process.h"

std::vector<std::string> get_packages() {
  internal_abort("orvex: internal error: the package listing is not built yet");
}
