#include "commands/login.h"

#include <cstdio>
#include <cstdlib>

boost::asio::awaitable<void> login() {
  std::fputs("orvex: internal error: the login command is not built yet\n", stderr);
  std::exit(101);
  co_return;
}
