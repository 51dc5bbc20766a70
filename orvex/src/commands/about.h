#pragma once

#include <string>

/// The about text, byte for byte as `about` writes it.
std::string about_text();
/// Writes the about text to standard output and ends the process with status 0.
[[noreturn]] void about();
