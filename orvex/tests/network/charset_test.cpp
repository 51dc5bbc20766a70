// Reading answer bodies by their declared charset.
#include "network/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Table-driven checks of the two steps that turn an answer body into text: charset_of takes the
// charset name out of a content type, and decode_to_utf8 converts the bytes by such a name. An
// empty name, which the first step yields when no charset is declared, makes the second read the
// bytes as UTF-8.
struct Case {
  std::string input;
  std::string expected;
};

TEST(Charset, DeclaredCharsetParameter) {
  const std::vector<Case> cases = {
      {"text/plain", ""},
      {"text/plain; charset=utf-8", "utf-8"},
      {"text/html;charset=ISO-8859-1", "ISO-8859-1"},
      {"application/json; foo=bar; charset=\"UTF-16\"; x=y", "UTF-16"},
      {"text/plain; CharSet = latin1 ", "latin1"},
      {"text/plain; flag; charset=koi8-r", "koi8-r"},
      {"text/plain; name=\"a;charset=x\"; charset=y", "y"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(net::charset_of(c.input), c.expected) << c.input;
}

TEST(Charset, DecodesToUtf8AndReplacesInvalidSequences) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Decode {
    std::string bytes, charset, expected;
  };
  // Literals holding NUL bytes pass their length, or the string would end at the first NUL. In the
  // UTF-16 case FF FE selects little-endian order and is dropped. C0 AF gives two replacements,
  // the truncated E2 82 only one.
  const std::vector<Decode> cases = {
      {"plain", "", "plain"},
      {"J\xC3\xBCrgen", "", "J\xC3\xBCrgen"},
      {"J\xFCrgen", "ISO-8859-1", "J\xC3\xBCrgen"},
      {"J\xFCrgen", "latin1", "J\xC3\xBCrgen"},
      {"\x80", "windows-1252", "\xE2\x82\xAC"},
      {std::string("\xFF\xFE"
                   "a\0\xFC\0",
                   6),
       "UTF-16", "a\xC3\xBC"},
      {std::string("\0a\0b", 4), "utf-16be", "ab"},
      {"a\xFF"
       "b",
       "", "a" + fffd + "b"},
      {"a\xFF"
       "b",
       "utf-8", "a" + fffd + "b"},
      {"a\xC0\xAF"
       "b",
       "", "a" + fffd + fffd + "b"},
      {"\xED\xA0\x80", "", fffd + fffd + fffd},
      {"end\xE2\x82", "", "end" + fffd},
      {"\xEF\xBB\xBF"
       "bom",
       "", "bom"},
      {"J\xC3\xBCrgen", "no-such-charset", "J\xC3\xBCrgen"},
  };
  for (const Decode& c : cases)
    EXPECT_EQ(net::decode_to_utf8(c.bytes, c.charset), c.expected) << c.bytes;
}

}  // namespace
