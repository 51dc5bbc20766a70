// Unit tests of the pieces under the login and backup commands that need no service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "commands/backup.h"
#include "credentials.h"
#include "home_directory.h"
#include "interval_timer.h"
#include "net/charset.h"
#include "net/json_answer.h"
#include "net/url.h"
#include "progress.h"
#include "terminal_text.h"

namespace {

// One row of the tables that map a text to a text.
struct Case {
  std::string input;
  std::string expected;
};

// Spaces and control characters at either end are cut, and tabs and line breaks vanish anywhere,
// so "a\tb\nc\rd" gives "abcd". What remains is escaped only where a query needs it: an inner
// space becomes %20, while "%zz" stays although it is no valid escape. The fragment is dropped.
TEST(PrepareUrl, CleansLikeAUrlStandardParser) {
  const std::string base = "https://id.vantre.example/v2/api/oauth/callback?code=";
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
  // The empty path segment, the port and the "@" in the path all have to survive.
  EXPECT_EQ(net::prepare_url("http://localhost:8000//status/u@t"),
            "http://localhost:8000//status/u@t");
}

TEST(PercentEncoding, PlainNamesKeepTheirBytes) {
  for (const std::string plain :
       {"alice", "tok-123_x.y~z", "A1b2", "user+tag", "o'neil", "a=b,c;d:e!f$g*(h)"})
    EXPECT_EQ(net::encode_path_segment(plain), plain);
  // The apostrophe is missing from this list on purpose of the rules below: a path segment keeps
  // it, a query value escapes it.
  for (const std::string plain : {"notes.txt", "backup-2024_01.tar.gz", "a~b", "x(1).pdf"})
    EXPECT_EQ(net::encode_query_value(plain), plain);
}

TEST(PercentEncoding, ReservedCharactersAreEscaped) {
  // Escaping works byte by byte with upper-case digits, so the two bytes of one accented letter
  // give %C3%A9. An existing "%" is escaped too, unlike in `prepare_url`, because the input here
  // is raw text and not a URL.
  EXPECT_EQ(net::encode_path_segment("a/b?c#d%e@f g\xC3\xA9\n"),
            "a%2Fb%3Fc%23d%25e%40f%20g%C3%A9%0A");
  EXPECT_EQ(net::encode_path_segment(".."), "..");  // the segment always carries an "@" too
  // "+" has to be escaped in a query, where form decoding reads a bare one as a space.
  EXPECT_EQ(net::encode_query_value("a&b=c+d#e%f g?h'\xC3\xA9"),
            "a%26b%3Dc%2Bd%23e%25f%20g%3Fh%27%C3%A9");
}

TEST(Charset, DeclaredCharsetParameter) {
  // The parameter name matches in any case, while the value keeps its own and loses quotes and
  // outer blanks. A semicolon inside a quoted string separates nothing: in the row with
  // `name="a;charset=x"` the answer is "y", not "x".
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
  // U+FFFD, the replacement character, in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Decode {
    std::string bytes, charset, expected;
  };
  // No charset, or an unknown one, means UTF-8, and a byte order mark is removed. A truncated but
  // so far correct sequence (E2 82) gives one replacement, while bytes that cannot belong together
  // give one each: two for C0 AF, three for the surrogate ED A0 80. Literals are split after \xFF
  // because a following "b" would count as another hex digit, and the explicit lengths keep the
  // zero bytes.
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

TEST(CredentialsText, WrittenForms) {
  // A value is quoted where YAML would otherwise read it as something else or lose its blanks.
  // Text with line breaks becomes a block whose mark records the ending: "|-" for no final
  // newline, "|" for one, "|+" for more. In "|2-" the 2 states the indentation, since the first
  // line itself begins with a space and would mislead the reader. An escape character needs the
  // double-quoted form.
  const std::vector<std::pair<Credentials, std::string>> cases = {
      {{"alice", "tok-123"}, "username: alice\ntoken: tok-123\n"},
      {{"true", "null"}, "username: 'true'\ntoken: 'null'\n"},
      {{"007", ""}, "username: '007'\ntoken: ''\n"},
      {{"it's", " x"}, "username: it's\ntoken: ' x'\n"},
      {{"'q", "a: b"}, "username: '''q'\ntoken: 'a: b'\n"},
      {{"a\nb", "c\n"}, "username: |-\n  a\n  b\ntoken: |\n  c\n"},
      {{"d\n\n", " e\nf"}, "username: |+\n  d\n\ntoken: |2-\n   e\n  f\n"},
      {{"tab\tx", "\x1b"}, "username: 'tab\tx'\ntoken: \"\\x1B\"\n"},
  };
  for (const auto& [credentials, text] : cases) EXPECT_EQ(serialize_credentials(credentials), text);
}

TEST(CredentialsText, EveryValueReadsBackUnchanged) {
  // Values that YAML could take for null, a boolean, a number, a date, an indicator, a document
  // marker or a line break, each of which must come back as the same text.
  const std::vector<std::string> values = {
      "",
      "~",
      "null",
      "Null",
      "NULL",
      "true",
      "False",
      "yes",
      "no",
      "on",
      "off",
      "y",
      "n",
      "123",
      "-1",
      "+1",
      "0x1F",
      "0o17",
      "017",
      "1_000",
      "1e3",
      "1.5",
      ".5",
      ".inf",
      "-.Inf",
      ".nan",
      "1:30",
      "=",
      "<<",
      " lead",
      "trail ",
      "a: b",
      "a #b",
      "#c",
      "- x",
      "-",
      "?",
      ":",
      "[a]",
      "{b}",
      "&a",
      "*a",
      "!t",
      "|",
      ">",
      "%",
      "@",
      "`",
      "\"",
      "'",
      "\\",
      "a\nb",
      "\n",
      "\n\n",
      "x\n",
      "\nx",
      "  \nx",
      "x\n  ",
      "a\r\nb",
      "\r",
      "\t",
      "\tx",
      "x\t",
      "\x01",
      "\x7f",
      "\xC2\x85",
      "\xE2\x80\xA8",
      "\xEF\xBB\xBF"
      "x",
      "\xC3\xBC",
      "---",
      "...",
      "--- x",
      "a\n---\nb",
      "a\n...\nb",
      "line with trailing \nspace",
      "2001-12-14",
  };
  for (const std::string& value : values) {
    // The added "z" tries each value in a second shape: "null" becomes the ordinary word "nullz",
    // and the final newline of "x\n" becomes an inner one.
    const Credentials c{value, value + "z"};
    const std::string text = serialize_credentials(c);
    const Credentials back = parse_credentials(text);
    EXPECT_EQ(back.username, c.username) << text;
    EXPECT_EQ(back.token, c.token) << text;
    // These ten characters pin the key, its place at the start and the form of the separator.
    EXPECT_EQ(text.substr(0, 10), "username: ");
    EXPECT_EQ(text.back(), '\n');
  }
  // A lone FF byte is not UTF-8 and is refused at writing, before a file could hold it.
  EXPECT_THROW(serialize_credentials({"\xFF", "t"}), CredentialsError);
}

TEST(CredentialsText, ReadRules) {
  // Expected values are the username and token joined by "|". Scalars keep their spelling, so 007
  // and 1.50 are not turned into numbers and "~" is not turned into nothing; a key without a value
  // gives an empty string. Further keys are ignored whatever they hold, and key order does not
  // matter.
  const std::vector<std::pair<std::string, std::string>> good = {
      {"username: u\ntoken: t\n", "u|t"},
      {"token: t\nusername: u\n", "u|t"},
      {"username: u\nx: 1\ntoken: t\ny: [1]\n", "u|t"},
      {"username: 007\ntoken: 1.50\n", "007|1.50"},
      {"username: ~\ntoken: Null\n", "~|Null"},
      {"username:\ntoken: t\n", "|t"},
      {"username:\nnull: 1\ntoken: t\n", "|t"},
      {"{username: null, token: ''}", "null|"},
      {"\xEF\xBB\xBFusername: u\ntoken: t\n", "u|t"},
      {"# comment\nusername: u # trailing\ntoken: \"t\\u00fc\"\n", "u|t\xC3\xBC"},
  };
  for (const auto& [text, expected] : good) {
    const Credentials c = parse_credentials(text);
    EXPECT_EQ(c.username + "|" + c.token, expected) << text;
  }
  // Refused are a missing or repeated key, a document that is no mapping, a list or mapping as a
  // value, a second document and an unclosed quote.
  for (const std::string bad : {"", "# only a comment\n", "username: u\n", "token: t\n",
                                "username: u\ntoken: t\nusername: v\n", "- a\n- b\n", "scalar\n",
                                "username: [u]\ntoken: t\n", "username: {a: b}\ntoken: t\n",
                                "username: u\ntoken: t\n---\nx: y\n", "username: 'u\ntoken: t\n"})
    EXPECT_THROW(parse_credentials(bad), CredentialsError) << bad;
}

// Points HOME at a fresh directory for each test, so that `Credentials::read` finds the test's
// file and not the user's. HOME belongs to the whole process, so these tests must not run beside
// others in threads.
class CredentialsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvex-credentials-XXXXXX";
    // `mkdtemp` writes the final name into its argument, which is why the pattern is a local array
    // and not a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    // Copied into a string before `setenv`, which may invalidate what `getenv` returned.
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    dir_ = home_ + "/.config/vantre-id";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    std::filesystem::remove_all(home_);
  }
  void write(const std::string& text) {
    FILE* f = std::fopen((dir_ + "/credentials.yml").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the buffered bytes; a read before this could find the file empty.
    std::fclose(f);
  }
  std::string home_, old_home_, dir_;
};

TEST_F(CredentialsFile, ReadsTheFileBelowHome) {
  write("username: u\ntoken: t\n");
  const Credentials c = Credentials::read();
  EXPECT_EQ(c.username, "u");
  EXPECT_EQ(c.token, "t");
}

TEST_F(CredentialsFile, FailuresAreErrorsAndCreateNothing) {
  EXPECT_THROW(Credentials::read(), CredentialsError);  // absent
  std::filesystem::create_directory(dir_ + "/credentials.yml");
  EXPECT_THROW(Credentials::read(), CredentialsError);  // a directory
  // The directory has to go before `write` can create a file of the same name.
  std::filesystem::remove(dir_ + "/credentials.yml");
  // C3 announces a second byte, but a newline follows, so the sequence is broken.
  write("username: \xC3\n token: t\n");
  EXPECT_THROW(Credentials::read(), CredentialsError);  // not UTF-8
  std::filesystem::remove_all(home_ + "/.config");
  EXPECT_THROW(Credentials::read(), CredentialsError);
  // Reading must not create the missing directories as a side effect.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/.config"));
}

TEST(QuotePath, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quote_path("/home/u/.config/vantre-id/credentials.yml"),
            "\"/home/u/.config/vantre-id/credentials.yml\"");
  EXPECT_EQ(quote_path("/a\"b\\c\nd\te\x1b"
                       "f\xC3\xBC\xFF"),
            "\"/a\\\"b\\\\c\\nd\\te\\u{1b}f\xC3\xBC\\xff\"");
  // C2 85 and C2 9B decode to the control characters U+0085 and U+009B and are escaped. C2 A0 is a
  // no-break space, just past that range, and stays.
  EXPECT_EQ(quote_path("/a\xC2\x85"
                       "b\xC2\x9B"
                       "c\xC2\xA0"),
            "\"/a\\u{85}b\\u{9b}c\xC2\xA0\"");
}

TEST(EscapeControls, ServiceTextForTheTerminal) {
  // Unlike `quote_path`, this leaves quotes and backslashes alone and adds no quotes around the
  // text. Escape sequences lose their effect because the escape character is spelled out while the
  // rest of the sequence stays readable. U+009B is covered since terminals can take it for the
  // start of a sequence on its own.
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

TEST(ReadJson, TellsUnreadableJsonFromText) {
  using Kind = net::JsonAnswer::Kind;
  // Balanced and therefore correct JSON, but so deep that a parser recursing once per level could
  // exhaust the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // `not_json` means the grammar is broken; `unreadable` means it holds but the value cannot be
  // taken: a number too large, a lone surrogate, or more than 64 levels (64 pass, 65 do not). A
  // grammar error outranks the others, so `1e400` followed by a stray comma is `not_json`, and so
  // are 100000 brackets that are never closed.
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
  EXPECT_FALSE(net::read_json(R"({"a":1e400})").problem.empty());
}

TEST(Progress, RendersTheTemplate) {
  // In order: the filled part, its tip, the rest.
  const ProgressChars chars{'=', '>', '-'};
  const std::string c = "\x1b[36m", b = "\x1b[34m", r = "\x1b[0m";
  struct Render {
    std::string tmpl;
    std::uint64_t pos, len;
    std::string expected;
  };
  // The percentage is rounded down and capped (999 of 1000 is 99, 1500 of 1000 is 100), and a
  // length of 0 counts as no progress. The tip takes one cell after the filled ones: half of 10 is
  // 5 filled, the tip and 4 left, and a full bar has no tip. The first colour covers filled cells
  // and tip, the second the rest, and an empty part writes no colour codes. Unknown or unclosed
  // placeholders stay as they are.
  const std::vector<Render> cases = {
      {"{percent}%", 900, 1000, "90%"},
      {"{percent}%", 999, 1000, "99%"},
      {"{percent}%", 1500, 1000, "100%"},
      {"{percent}%", 0, 0, "0%"},
      {"{percent}%", UINT64_MAX, UINT64_MAX, "100%"},
      {"[{bar:10}]", 500, 1000, "[=====>----]"},
      {"[{bar:10}]", 0, 1000, "[----------]"},
      {"[{bar:10}]", 1, 1000, "[>---------]"},
      {"[{bar:10}]", 1000, 1000, "[==========]"},
      {"[{bar:10}]", 7, 0, "[----------]"},
      {"[{bar:4.cyan/blue}]", 50, 100, "[" + c + "==>" + r + b + "-" + r + "]"},
      {"[{bar:4.cyan/blue}]", 100, 100, "[" + c + "====" + r + "]"},
      {"[{bar:4.cyan/blue}]", 0, 100, "[" + b + "----" + r + "]"},
      {"{pos}/{len} {{x}} {unknown} {", 3, 4, "3/4 {x} {unknown} {"},
      {"0 B/0 B - 0 kB left", 0, 0, "0 B/0 B - 0 kB left"},
  };
  for (const Render& t : cases)
    EXPECT_EQ(render_progress(t.tmpl, t.pos, t.len, chars), t.expected) << t.tmpl;
}

TEST(Progress, DrawsOnceWithoutCursorMovementWhenNotATerminal) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // The inner block destroys the bar before the file is read, so whatever its destructor writes
    // is checked too.
    ProgressBar bar(100, out);
    // Setting the style must draw nothing: the output starts with the 50% of the first position,
    // and the 75% never appears.
    bar.set_style("{percent}% [{bar:4}]", {'=', '>', '-'});
    bar.set_position(50);
    bar.set_position(75);
  }
  std::rewind(out);
  char buffer[256] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, n), "50% [==>-]\n");
}

TEST(UsagePercent, RoundsTheExactQuotientUp) {
  struct P {
    std::uint64_t used, max;
    unsigned __int128 percent;
  };
  // The cast comes before the multiplication, which would wrap in 64 bits. It is the result for a
  // maximum of 1, so the percentage itself needs the wider type.
  constexpr unsigned __int128 hundred_times_max = static_cast<unsigned __int128>(UINT64_MAX) * 100;
  // Any remainder rounds up: 842 of 1000 is 84.2 and gives 85, 1 of 3 gives 34. Values over 100
  // are not capped, and a maximum of 0 gives 0 instead of a division by zero.
  for (const P& p : std::vector<P>{{900, 1000, 90},
                                   {850, 1000, 85},
                                   {851, 1000, 86},
                                   {842, 1000, 85},
                                   {1500, 1000, 150},
                                   {1100, 1000, 110},
                                   {7, 100, 7},
                                   {0, 0, 0},
                                   {5, 0, 0},
                                   {1, 3, 34},
                                   {UINT64_MAX, UINT64_MAX, 100},
                                   {UINT64_MAX, 1, hundred_times_max}})
    EXPECT_EQ(backup::usage_percent(p.used, p.max), p.percent) << p.used << "/" << p.max;
}

TEST(UserSegment, NameAtToken) {
  EXPECT_EQ(backup::user_segment({"alice", "tok-123"}), "alice@tok-123");
  // An "@" inside either part becomes %40, so the one bare "@" left is the separator.
  EXPECT_EQ(backup::user_segment({"a/b", "c@d?"}), "a%2Fb@c%40d%3F");
}

TEST(IntervalTimer, FirstTickAtOnceThenOnScheduleAndOverdueTicksBackToBack) {
  // Timers never fire early, so the lower bounds are exact; the upper bounds leave room for
  // a loaded machine.
  using namespace std::chrono;
  // The coroutine captures these locals by reference; they stay valid because `io.run()` finishes
  // its work within this scope.
  boost::asio::io_context io;
  std::vector<double> ticks;
  double after_slow_step = 0;
  const auto start = steady_clock::now();
  auto since = [&] { return duration<double>(steady_clock::now() - start).count(); };
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        IntervalTimer timer(co_await boost::asio::this_coro::executor, milliseconds(500));
        for (int i = 0; i < 3; ++i) {
          co_await timer.tick();
          ticks.push_back(since());
        }
        // A slow step: the ticks due at 1.5 s and 2.0 s fall due meanwhile.
        std::this_thread::sleep_until(start + milliseconds(2300));
        // Taken after the sleep, so that waking up late does not count against the next tick.
        after_slow_step = since();
        for (int i = 0; i < 3; ++i) {
          co_await timer.tick();
          ticks.push_back(since());
        }
      },
      boost::asio::detached);
  // Returns once the coroutine has finished, as nothing else keeps the context busy.
  io.run();
  // An ASSERT, since the lines below index up to `ticks[5]`.
  ASSERT_EQ(ticks.size(), 6u);
  EXPECT_LT(ticks[0], 0.2);
  EXPECT_GE(ticks[1], 0.5);
  EXPECT_LT(ticks[1], 0.8);
  EXPECT_GE(ticks[2], 1.0);
  EXPECT_LT(ticks[2], 1.3);
  EXPECT_LT(ticks[3] - after_slow_step, 0.1);  // overdue: at once
  EXPECT_LT(ticks[4] - ticks[3], 0.1);         // overdue: at once
  EXPECT_GE(ticks[5], 2.5);                    // back on the schedule from the start
  EXPECT_LT(ticks[5], 2.8);
}

}  // namespace
