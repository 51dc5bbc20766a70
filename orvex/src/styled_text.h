#pragma once

#include <string>
#include <string_view>

/// Expands the marks {b} {u} {r} {g} {c} {m} {red} {w} {d} into their SGR sequences and
/// {version} into VERSION; every other character is copied as it is.
std::string expand_styled_text(std::string_view text);
