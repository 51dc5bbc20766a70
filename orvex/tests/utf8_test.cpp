#include "utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Utf8Case {
  std::string text;
  bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << (c.valid ? "valid" : "invalid") << " " << testing::PrintToString(c.text);
}

class Utf8Validation : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, AcceptsOnlyWellFormedText) {
  EXPECT_EQ(is_valid_utf8(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Validation,
    testing::Values(Utf8Case{"", true}, Utf8Case{"remount", true},
                    Utf8Case{"\xe2\x86\xb3", true},        // the arrow of the help text
                    Utf8Case{"gr\xc3\xbc\xc3\x9f", true},  // two-byte forms
                    Utf8Case{"\xf0\x9f\x98\x80", true},    // four-byte form
                    Utf8Case{"\xf4\x8f\xbf\xbf", true},    // U+10FFFF, the last one
                    Utf8Case{"\xed\x9f\xbf", true},        // U+D7FF, just below the surrogates
                    Utf8Case{"\xff", false}, Utf8Case{"\x80", false},
                    Utf8Case{"\xc3", false},              // cut off
                    Utf8Case{"\xe2\x86", false},          // cut off
                    Utf8Case{"\xc0\xaf", false},          // overlong "/"
                    Utf8Case{"\xe0\x80\xaf", false},      // overlong "/"
                    Utf8Case{"\xf0\x80\x80\xaf", false},  // overlong "/"
                    Utf8Case{"\xed\xa0\x80", false},      // a surrogate
                    Utf8Case{"\xf4\x90\x80\x80", false},  // above U+10FFFF
                    Utf8Case{"\xf5\x80\x80\x80", false},
                    Utf8Case{"ok\xc3(", false},  // bad continuation
                    Utf8Case{std::string("a\0b", 3), true}));

TEST(Utf8Decoding, GivesSequenceLengthsAndCodePoints) {
  const struct {
    std::string text;
    std::size_t length;
    char32_t code;
  } cases[] = {
      {"a", 1, U'a'},
      {"\xc2\x85", 2, 0x85},
      {"\xe2\x80\xa8", 3, 0x2028},
      {"\xe3\x80\x80", 3, 0x3000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      {"\xf0\x9f\x98\x80", 4, 0x1F600},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(utf8_sequence_at(c.text + "z", 0), c.length) << testing::PrintToString(c.text);
    EXPECT_EQ(utf8_code_point(c.text, 0, c.length), c.code) << testing::PrintToString(c.text);
  }
  // Where no well-formed sequence starts: a continuation byte, one cut off by the end.
  EXPECT_EQ(utf8_sequence_at("a\x80", 1), 0u);
  EXPECT_EQ(utf8_sequence_at("\xe2\x80", 0), 0u);
}

}  // namespace
