#pragma once

// statics: the fixed values of the program (its version).

#include <string_view>

/// The version shown by help and about.
inline constexpr std::string_view VERSION = "0.1.7";
