// Telling JSON that cannot be read from text that is no JSON.
#include "network/json_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Runs net::read_json over a table of texts and compares the kind it reports: a value, text that
// is no JSON, or well-formed JSON that cannot be taken in.
TEST(ReadJson, TellsUnreadableJsonFromText) {
  using Kind = net::JsonAnswer::Kind;
  // Balanced brackets are unreadable at this depth, while the opening half alone is not_json, so
  // reaching the depth limit must not end the syntax check. The limit lies between the rows with
  // 64 levels (a value) and 65.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 1e400 is beyond a double's range (about 1.8e308) and so unreadable; with a trailing comma the
  // same number is not_json, because the syntax error wins.
  const std::vector<std::pair<std::string, Kind>> cases = {
      {R"({"a":1})", Kind::value},
      {R"({"a":"\ud83d\ude00"})", Kind::value},
      {std::string(64, '[') + std::string(64, ']'), Kind::value},
      {"<html>", Kind::not_json},
      {"", Kind::not_json},
      {R"({"a":)", Kind::not_json},
      {R"({"a":01})", Kind::not_json},
      {R"({"a":1.})", Kind::not_json},
      {R"({"a":"\ud800)", Kind::not_json},
      {R"({"a":1e400,})", Kind::not_json},
      {std::string(100000, '['), Kind::not_json},
      {R"({"a":1e400})", Kind::unreadable},
      {R"({"a":-1e400})", Kind::unreadable},
      {"[" + std::string(400, '9') + "]", Kind::unreadable},
      {R"({"a":"\ud800"})", Kind::unreadable},
      {R"({"a":"x\udc00y"})", Kind::unreadable},
      {R"({"a":"\ud800\u0041"})", Kind::unreadable},
      {R"(["\\ud800"])", Kind::value},  // an escaped backslash, then plain text
      {std::string(65, '[') + std::string(65, ']'), Kind::unreadable},
      {deep, Kind::unreadable},
  };
  for (const auto& [text, kind] : cases)
    EXPECT_EQ(net::read_json(text).kind, kind) << text.substr(0, 80);
  // An unreadable answer must also carry a text saying why.
  EXPECT_FALSE(net::read_json(R"({"a":1e400})").problem.empty());
}

}  // namespace
