#pragma once

#include <boost/asio/awaitable.hpp>

#include "args.h"

/// The commands that talk to the Vantre services live in a module of their own,
/// orvex-network.so, loaded on first use: its libraries (HTTP, TLS, YAML) then cost nothing to
/// the commands that do not need them. A module that cannot be loaded is an internal abort.
using NetworkHandler = boost::asio::awaitable<void> (*)();

/// The module's one exported symbol: `NetworkHandler NAME(Command)`, the handler of a NETWORK
/// row of the command table, or null for any other command.
inline constexpr const char* NETWORK_ENTRY_SYMBOL = "orvex_network_handler";
using NetworkEntry = NetworkHandler (*)(Command);

/// Loads the module (once) and returns its handler for `command`.
NetworkHandler network_handler(Command command);
