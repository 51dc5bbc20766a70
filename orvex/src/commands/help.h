#pragma once

#include <string>

/// The help text, byte for byte as `help` writes it.
std::string help_text();
/// Writes the help text to standard output and ends the process with status 0.
[[noreturn]] void help();
