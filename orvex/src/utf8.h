#pragma once

#include <string_view>

/// True when `text` is well-formed UTF-8: shortest forms only, no surrogates, at most U+10FFFF.
bool is_valid_utf8(std::string_view text);
