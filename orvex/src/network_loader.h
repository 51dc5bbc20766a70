#pragma once

#include <exception>

#include "args.h"

/// The commands that talk to the Vantre services live in a module of their own,
/// orvex-network.so, loaded on first use: its libraries (HTTP, TLS, YAML) and the asynchronous
/// run time they use then cost nothing to the commands that do not need them. A module that
/// cannot be loaded is an internal abort.
///
/// The module's one exported symbol, `void NAME(Command, std::exception_ptr*)`: runs the handler
/// of a NETWORK row of the command table on the run time to its end and stores its error report
/// (null on success). Reported failures end the process inside. The report comes back through a
/// pointer because a C-linkage function may not return a C++ class.
inline constexpr const char* NETWORK_ENTRY_SYMBOL = "orvex_network_run";
using NetworkEntry = void (*)(Command, std::exception_ptr*);

/// Loads the module (once) and returns its entry.
NetworkEntry network_entry();
