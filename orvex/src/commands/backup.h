#pragma once

#include <boost/asio/awaitable.hpp>

namespace backup {

/// The "backup" command with its subcommands; its failures end the process themselves.
boost::asio::awaitable<void> main();

}  // namespace backup
