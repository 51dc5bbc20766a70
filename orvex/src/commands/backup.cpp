#include "commands/backup.h"

#include <cstdio>
#include <cstdlib>

namespace backup {

boost::asio::awaitable<void> main() {
  std::fputs("orvex: internal error: the backup command is not built yet\n", stderr);
  std::exit(101);
  co_return;
}

}  // namespace backup
