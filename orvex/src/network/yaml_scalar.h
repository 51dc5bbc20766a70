#pragma once

#include <string>
#include <string_view>

/// `text` as a YAML scalar that follows "key: " on a line of its own: a literal block when it
/// holds a line break, single-quoted when the plain form would read as something other than a
/// text (a number, a boolean, null, an empty text), plain where YAML allows, else quoted;
/// double-quoted with escapes always when `force_double_quotes`. The caller checks that the
/// document reads back as the same text.
std::string yaml_scalar(std::string_view text, bool force_double_quotes);
