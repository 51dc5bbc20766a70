// Reading the package list file that `get_packages` leaves behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "scratch_directory.h"
#include "util/dpkg.h"

namespace {

using Names = std::vector<std::string>;

/// A package list file in a scratch directory.
class ListFile : public ::testing::Test {
 protected:
  // Must stay ahead of dir_ and path_, which are initialised from it in order of declaration.
  ScratchDirectory scratch_{"orvex-package-list"};
  const std::string& dir_ = scratch_.path();
  const std::string path_ = scratch_ / "package_list.txt";

  // Replaces what an earlier case wrote. The temporary stream is closed at the end of its
  // statement, so the bytes are in the file before the path is handed to the reader.
  const std::string& write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
};

struct Case {
  const char* what;
  std::string bytes;
  Names names;
};

TEST_F(ListFile, SplitsLinesAtUnicodeWhiteSpace) {
  const std::string long_name(10000, 'p');  // longer than the read buffer
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"one name a line", "apt\nbash\ncoreutils\n", {"apt", "bash", "coreutils"}},
      {"last line without line feed", "apt\nbash", {"apt", "bash"}},
      {"CR LF line ends", "apt\r\nbash\r\n", {"apt", "bash"}},
      {"empty and blank lines", "\n\napt\n   \n\t\nbash\n\n", {"apt", "bash"}},
      {"tab between two names", "apt\tbash\n", {"apt", "bash"}},
      {"runs of blanks and tabs", "  apt \t  bash\t\n", {"apt", "bash"}},
      {"no-break space", "apt\u00a0bash\n", {"apt", "bash"}},
      {"next line", "apt\u0085bash\n", {"apt", "bash"}},
      {"ogham, em and ideographic spaces", "a\u1680b\u2003c\u3000d\n", {"a", "b", "c", "d"}},
      {"line and paragraph separators, narrow no-break and math space",
       "a\u2028b\u2029c\u202fd\u205fe\n",
       {"a", "b", "c", "d", "e"}},
      {"vertical tab and form feed", "a\vb\fc\n", {"a", "b", "c"}},
      {"a lone CR inside a line", "a\rb\n", {"a", "b"}},
      {"non-space characters stay in the name",
       "caf\u00e9\u200bx \U0001F4E6\u3000libstdc++6:amd64\n",
       {"caf\u00e9\u200bx", "\U0001F4E6", "libstdc++6:amd64"}},
      {"a name across the buffer boundary", long_name + "\nend\n", {long_name, "end"}},
      {"a space character across the buffer boundary",
       std::string(8191, 'x') + "\u3000y\n",
       {std::string(8191, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_package_list(write(c.bytes)), c.names) << c.what;
  }
}

/// `code` (below U+10000) as UTF-8.
std::string utf8(char32_t code) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  // U+0085 takes two bytes: 0x85 >> 6 is 2, giving C2, and the low six bits are 5, giving 85.
  if (code < 0x800) {
    return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
  }
  // U+3000 takes three bytes: 0x3000 >> 12 is 3, giving E3, and the remaining twelve bits are
  // zero, giving 80 80.
  return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

// A range is tested at its two ends, such as U+2000 and U+200A, and just outside them. The line
// feed inside U+0009 to U+000D is left to the other tests.
TEST_F(ListFile, WhiteSpaceEndsExactlyAtTheEdgesOfItsRanges) {
  // Each white-space range or single code point with its neighbours on both sides.
  const std::vector<std::pair<char32_t, bool>> edges = {
      {0x08, false},   {0x09, true},    {0x0D, true},    {0x0E, false},   {0x1F, false},
      {0x20, true},    {0x21, false},   {0x84, false},   {0x85, true},    {0x86, false},
      {0x9F, false},   {0xA0, true},    {0xA1, false},   {0x167F, false}, {0x1680, true},
      {0x1681, false}, {0x1FFF, false}, {0x2000, true},  {0x200A, true},  {0x200B, false},
      {0x2027, false}, {0x2028, true},  {0x2029, true},  {0x202A, false}, {0x202E, false},
      {0x202F, true},  {0x2030, false}, {0x205E, false}, {0x205F, true},  {0x2060, false},
      {0x2FFF, false}, {0x3000, true},  {0x3001, false},
  };
  for (const auto& [code, splits] : edges) {
    // With a letter on each side, a separator shows as two names, and any other character must
    // come back inside the one name, byte for byte.
    const std::string inside = "a" + utf8(code) + "b";
    const Names names = splits ? Names{"a", "b"} : Names{inside};
    // The cast makes the code point print as a hexadecimal number; a char32_t is not printed as
    // one by itself.
    EXPECT_EQ(read_package_list(write(inside + "\n")), names)
        << std::hex << "U+" << static_cast<std::uint32_t>(code);
  }
}

// The numbers have no leading zeros, so package-10 sorts before package-2 as text and a sorted
// result would fail. The file has 63890 bytes, far more than one 8192-byte block.
TEST_F(ListFile, ManyLinesKeepTheirOrder) {
  std::string bytes;
  Names names;
  for (int i = 0; i < 5000; ++i) {
    names.push_back("package-" + std::to_string(i));
    bytes += names.back() + "\n";
  }
  EXPECT_EQ(read_package_list(write(bytes)), names);
}

TEST_F(ListFile, MissingFileIsAnInternalAbort) {
  // EXPECT_EXIT runs the call in a child process, so the exit with status 101 does not end the
  // test program; the text is looked for in the child's standard error.
  EXPECT_EXIT(read_package_list(dir_ + "/absent.txt"), ::testing::ExitedWithCode(101),
              "package list");
}

TEST_F(ListFile, UnreadableFileIsAnInternalAbort) {
  // A directory opens but cannot be read.
  EXPECT_EXIT(read_package_list(dir_), ::testing::ExitedWithCode(101), "package list");
}

TEST_F(ListFile, InvalidUtf8IsAnInternalAbort) {
  // A lenient decoder would take \xc0\xa0 for a blank and merely split there, and \xf4\x90\x80\x80
  // for U+110000, one past the last code point.
  const std::vector<std::string> bad = {
      "apt\n\xff\n",                                    // never a UTF-8 byte
      "apt\xc3\n",                                      // sequence cut off by the line end
      "\x80x\n",                                        // continuation byte without a lead
      "\xc0\xa0\n",                                     // overlong form of a space
      "\xed\xa0\x80\n",                                 // surrogate
      "\xf4\x90\x80\x80\n",                             // beyond U+10FFFF
      "apt\n" + std::string(9000, 'a') + "\xe2\x80\n",  // cut-off sequence after a buffer refill
  };
  for (const std::string& bytes : bad) {
    // The write is part of the statement run in the child, so each child fills the file just
    // before reading it. PrintToString escapes the broken bytes in a failure message.
    EXPECT_EXIT(read_package_list(write(bytes)), ::testing::ExitedWithCode(101), "not valid UTF-8")
        << ::testing::PrintToString(bytes);
  }
}

}  // namespace
