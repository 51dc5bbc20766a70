#pragma once

#include <optional>
#include <string>

/// The home directory: $HOME when set and not empty, else the password database's entry for
/// the real user id.
std::optional<std::string> home_directory();
