#pragma once

#include <string>
#include <string_view>

/// `path` in double quotes, with backslash escapes for quotes, backslashes and control
/// characters, as the save step's messages show it.
std::string quote_path(std::string_view path);

/// Text from a service, fit for the terminal: its control characters (C0, DEL, C1, the line
/// feed included) in the escaped form of `quote_path`, everything else byte for byte.
std::string escape_controls(std::string_view text);
