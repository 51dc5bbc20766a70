#pragma once

// The one UTF-8 decoder of orvex: the command line, the package list, credentials and the text
// of services are checked and walked with it.

#include <cstddef>
#include <string_view>

#include "program_interface.h"

/// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `text[at]`, or 0 when
/// none does: shortest forms only, no surrogates, at most U+10FFFF.
ORVEX_PROGRAM_API std::size_t utf8_sequence_at(std::string_view text, std::size_t at);

/// The code point of the well-formed sequence of `length` bytes at `text[at]`.
char32_t utf8_code_point(std::string_view text, std::size_t at, std::size_t length);

/// True when `text` is well-formed UTF-8 throughout.
ORVEX_PROGRAM_API bool is_valid_utf8(std::string_view text);
