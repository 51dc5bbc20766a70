#pragma once

#include <exception>

#include "args.h"

/// The commands that talk to the Vantre services live in a module of their own,
/// orvex-network.so, loaded on first use: its libraries (HTTP, TLS, YAML) and the asynchronous
/// run time they use then cost nothing to the commands that do not need them. A module that
/// cannot be loaded is an internal abort.
///
/// The module's one exported symbol, `std::exception_ptr NAME(Command)`: runs the handler of a
/// NETWORK row of the command table on the run time to its end and gives back its error report
/// (null on success). Reported failures end the process inside.
inline constexpr const char* NETWORK_ENTRY_SYMBOL = "orvex_network_run";
using NetworkEntry = std::exception_ptr (*)(Command);

/// Loads the module (once) and returns its entry.
NetworkEntry network_entry();
