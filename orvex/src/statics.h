#pragma once

// statics: the fixed values of the program (its version).

#include <string_view>

/// The version shown by help and about: the project's, set by the build (orvex/CMakeLists.txt).
inline constexpr std::string_view VERSION = ORVEX_VERSION;
