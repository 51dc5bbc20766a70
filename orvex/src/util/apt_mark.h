#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Runs one `apt-mark <action> --` with every name of `packages` as an argument of its own (no
/// shell, so no name is ever read as shell syntax, and after "--" none as an option), its output
/// discarded, and waits for it. True only when apt-mark was started and exited normally with code
/// 0. When its exit status cannot be obtained: internal abort beginning "Failed to execute
/// command".
bool apt_mark(std::string_view action, std::vector<std::string> packages);
