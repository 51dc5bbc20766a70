// URL preparation and percent-encoding for the service requests.
#include "network/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how text becomes part of a request address: prepare_url cleans a whole URL, while the two
// encoders escape a single path segment or query value. Their sets of kept characters differ, so
// one cannot stand in for the other.
struct Case {
  std::string input;
  std::string expected;
};

TEST(PrepareUrl, CleansLikeAUrlStandardParser) {
  const std::string base = "https://id.vantre.example/v2/api/oauth/callback?code=";
  // Blanks and controls at the ends are dropped, and tabs and line ends vanish everywhere; other
  // controls inside are escaped, so \x01 becomes %01. A percent sign stays even in "%zz", which
  // keeps text that is already encoded from being encoded twice.
  const std::vector<Case> cases = {
      {base + "abc123", base + "abc123"},
      {base + "abc123\n", base + "abc123"},
      {" \t" + base + "abc\r\n", base + "abc"},
      {base + "a\tb\nc\rd", base + "abcd"},
      {base + "a b", base + "a%20b"},
      {base + "\"<'>`{}|\\^", base + "%22%3C%27%3E`{}|\\^"},
      {base + "%zz%41", base + "%zz%41"},
      {base + "x&y=z?w", base + "x&y=z?w"},
      {base + "\xC3\xBC", base + "%C3%BC"},
      {base + "\x01"
              "x\x7F",
       base + "%01x%7F"},
      {base + "abc#fragment", base + "abc"},
      {base + "abc\x1f", base + "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(net::prepare_url(c.input), c.expected) << c.input;
  EXPECT_EQ(net::prepare_url("http://localhost:8000//status/u@t"),
            "http://localhost:8000//status/u@t");
}

TEST(PercentEncoding, PlainNamesKeepTheirBytes) {
  // An apostrophe, "+", "&" or "=" stays as it is in a path segment, but the query encoder escapes
  // it, as the next test shows.
  for (const std::string plain :
       {"alice", "tok-123_x.y~z", "A1b2", "user+tag", "o'neil", "a=b,c;d:e!f$g*(h)"})
    EXPECT_EQ(net::encode_path_segment(plain), plain);
  for (const std::string plain : {"notes.txt", "backup-2024_01.tar.gz", "a~b", "x(1).pdf"})
    EXPECT_EQ(net::encode_query_value(plain), plain);
}

TEST(PercentEncoding, ReservedCharactersAreEscaped) {
  // Bytes are escaped one by one, so the two bytes of \xC3\xA9 give %C3%A9.
  EXPECT_EQ(net::encode_path_segment("a/b?c#d%e@f g\xC3\xA9\n"),
            "a%2Fb%3Fc%23d%25e%40f%20g%C3%A9%0A");
  EXPECT_EQ(net::encode_path_segment(".."), "..");  // the segment always carries an "@" too
  EXPECT_EQ(net::encode_query_value("a&b=c+d#e%f g?h'\xC3\xA9"),
            "a%26b%3Dc%2Bd%23e%25f%20g%3Fh%27%C3%A9");
}

}  // namespace
