/*
 * Replaces each brace-enclosed mark with its text from a fixed table and copies what lies between;
 * a name the table lacks goes to internal_abort.
 */
#include "styled_text.h"

#include <array>
#include <utility>

#include "output.h"
#include "statics.h"

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> MARKS{{
    {"b", BOLD},
    {"u", UNDERLINE},
    {"r", RESET},
    {"g", GREEN},
    {"c", CYAN},
    {"m", MAGENTA},
    {"red", RED},
    {"w", WHITE},
    {"d", DEFAULT_FG},
    {"version", VERSION},
}};

std::string_view expansion_of(std::string_view mark) {
  for (const auto& [name, expansion] : MARKS) {
    if (name == mark) return expansion;
  }
  internal_abort("Unknown mark {" + std::string(mark) + "} in a built-in text");
}

}  // namespace

std::string expand_styled_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  while (!text.empty()) {
    std::size_t open = text.find('{');
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('}', open);
    // For "{b}Hi{r}" the first pass adds BOLD and leaves "Hi{r}"; the second adds "Hi" and RESET.
    out += text.substr(0, open);
    out += expansion_of(text.substr(open + 1, close - open - 1));
    text.remove_prefix(close + 1);
  }
  // The rest after the last mark, or a text without marks.
  out += text;
  return out;
}
