#pragma once

#include <boost/asio/awaitable.hpp>

/// The commands that talk to the Vantre services live in a module of their own,
/// orvex-network.so, loaded on first use: its libraries (HTTP, TLS, YAML) then cost nothing to
/// the commands that do not need them. A module that cannot be loaded is an internal abort.
struct NetworkCommands {
  boost::asio::awaitable<void> (*login)();
  boost::asio::awaitable<void> (*backup_main)();
};

/// The symbol under which the module exports its `NetworkCommands`.
inline constexpr const char* NETWORK_COMMANDS_SYMBOL = "orvex_network_commands";

/// Loads the module (once) and returns its commands.
const NetworkCommands& network_commands();
