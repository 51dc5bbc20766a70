#pragma once

#include <string>

#include "program_interface.h"

/// The help text, byte for byte as `help` writes it.
std::string help_text();
/// Writes the help text to standard output and ends the process with status 0.
[[noreturn]] ORVEX_PROGRAM_API void help();
