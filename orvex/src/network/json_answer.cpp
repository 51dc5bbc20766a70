#include "network/json_answer.h"

#include <cstddef>

namespace net {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = is_digit(c)              ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

/// True when `run` is one number by the JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view run) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < run.size() && is_digit(run[i])) ++i;
    return i > start;
  };
  if (i < run.size() && run[i] == '-') ++i;
  if (i < run.size() && run[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < run.size() && run[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
    ++i;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == run.size();
}

// nlohmann's reader refuses three kinds of valid JSON (numbers beyond a double's range, lone
// surrogate escapes) and reads a fourth (deep nesting) that the program does not want to
// hold, without telling them apart from text that is no JSON at all. To tell them apart,
// the answer is copied with every number written as 0 and every lone surrogate as U+FFFD,
// which keeps valid JSON valid and invalid JSON invalid; the library then checks the copy.
// The scan also measures the nesting.
struct Scan {
  std::string neutral;  // the copy
  int depth = 0;        // deepest nesting of arrays and objects
};

Scan scan(std::string_view text) {
  Scan out;
  out.neutral.reserve(text.size());
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
        const int unit = hex_value(text, i + 2);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 8 <= text.size() &&
            text.substr(i + 6, 2) == "\\u") {
          const int low = hex_value(text, i + 8);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            out.neutral.append(text.substr(i, 12));
            i += 12;
            continue;
          }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
          out.neutral += "\\uFFFD";
          i += 6;
          continue;
        }
        out.neutral += "\\u";
        i += 2;
        continue;
      } else if (c == '\\' && i + 1 < text.size()) {
        out.neutral.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      out.neutral += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > out.depth) out.depth = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '-' || is_digit(c)) {
      std::size_t end = i;
      while (end < text.size() && (is_digit(text[end]) || text[end] == '-' || text[end] == '+' ||
                                   text[end] == '.' || text[end] == 'e' || text[end] == 'E'))
        ++end;
      const std::string_view run = text.substr(i, end - i);
      out.neutral += is_json_number(run) ? std::string_view("0") : run;
      i = end;
      continue;
    }
    out.neutral += c;
    ++i;
  }
  return out;
}

JsonAnswer unreadable_or_not_json(const Scan& s, std::string problem) {
  JsonAnswer answer;
  if (nlohmann::json::accept(s.neutral)) {
    answer.kind = JsonAnswer::Kind::unreadable;
    answer.problem = std::move(problem);
  }
  return answer;
}

}  // namespace

JsonAnswer read_json(std::string_view text) {
  const Scan s = scan(text);
  if (s.depth > MAX_JSON_DEPTH)
    return unreadable_or_not_json(
        s, "it is nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
  JsonAnswer answer;
  try {
    answer.value = nlohmann::json::parse(text);
    answer.kind = JsonAnswer::Kind::value;
    return answer;
  } catch (const nlohmann::json::out_of_range&) {
    return unreadable_or_not_json(s, "it holds a number beyond the range this program reads");
  } catch (const nlohmann::json::parse_error&) {
    return unreadable_or_not_json(s, "it holds a text with a lone UTF-16 surrogate escape");
  }
}

}  // namespace net
