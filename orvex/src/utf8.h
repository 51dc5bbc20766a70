#pragma once

#include <string_view>

#include "program_interface.h"

/// True when `text` is well-formed UTF-8: shortest forms only, no surrogates, at most U+10FFFF.
ORVEX_PROGRAM_API bool is_valid_utf8(std::string_view text);
