#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace net {

/// Answers nested deeper than this are valid JSON that the program does not read.
inline constexpr int MAX_JSON_DEPTH = 64;

/// A service answer read as JSON.
struct JsonAnswer {
  enum class Kind {
    value,       ///< read; `value` holds it
    not_json,    ///< not JSON at all (an HTML error page, a cut body)
    unreadable,  ///< valid JSON that cannot be represented: a number beyond the range of a
                 ///< double, a lone surrogate escape, nesting deeper than `MAX_JSON_DEPTH`
  };
  Kind kind = Kind::not_json;
  nlohmann::json value;
  std::string problem;  ///< for `unreadable`: what could not be read
};

JsonAnswer read_json(std::string_view text);

}  // namespace net
