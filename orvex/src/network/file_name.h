#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The last component of an absolute path, as a path library names it: repeated slashes and
/// "." components do not count; none when the path is the root or ends in "..".
std::optional<std::string> file_name_of(std::string_view path);
