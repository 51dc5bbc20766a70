// Service text and paths made fit for the terminal.
#include "network/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks two ways of making text fit for the terminal: quote_path puts a path in quotes and
// escapes quotes, backslashes and controls, while escape_controls leaves quotes and backslashes
// alone and escapes only controls. Both keep printable UTF-8 as it is.
struct Case {
  std::string input;
  std::string expected;
};

TEST(QuotePath, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quote_path("/home/u/.config/vantre-id/credentials.yml"),
            "\"/home/u/.config/vantre-id/credentials.yml\"");
  // The literal is split after \x1b because a hex escape would take the following f as another
  // digit. The lone byte FF is not valid UTF-8 and appears as \xff.
  EXPECT_EQ(quote_path("/a\"b\\c\nd\te\x1b"
                       "f\xC3\xBC\xFF"),
            "\"/a\\\"b\\\\c\\nd\\te\\u{1b}f\xC3\xBC\\xff\"");
  EXPECT_EQ(quote_path("/a\xC2\x85"
                       "b\xC2\x9B"
                       "c\xC2\xA0"),
            "\"/a\\u{85}b\\u{9b}c\xC2\xA0\"");
}

TEST(EscapeControls, ServiceTextForTheTerminal) {
  // U+0080 to U+009F are controls too, though they take two bytes in UTF-8; U+00A0, just past
  // them, stays. The row with a zero byte gives its length, or the string would end there.
  const std::vector<Case> cases = {
      {"Alice Example", "Alice Example"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \\ \"q\" \xE2\x98\x83",
       "Gr\xC3\xBC\xC3\x9F"
       "e \\ \"q\" \xE2\x98\x83"},
      {"\x1b]0;title\x07", "\\u{1b}]0;title\\u{7}"},
      {"\x1b[2J", "\\u{1b}[2J"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {std::string("n\0l", 3), "n\\0l"},
      {"del\x7F", "del\\u{7f}"},
      {"csi\xC2\x9B"
       "31m",
       "csi\\u{9b}31m"},
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_controls(c.input), c.expected) << c.input;
}

}  // namespace
