// The credentials document and file.
#include "network/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "network/home_directory.h"
#include "scratch_directory.h"

namespace {

// Checks the credentials document in both directions, and the file it is read from. The text tests
// compare the exact text written for a pair of values, parse written text back, and give the
// parser documents that it must take or refuse. The file tests point HOME at a scratch directory
// and put a credentials.yml below it, so Credentials::read() works on that file and not on the
// user's own; HOME has to be set before each read, which the fixture does.
TEST(CredentialsText, WrittenForms) {
  // The value picks its style. Text that YAML could take for a bool, null or number is
  // single-quoted, a line break calls for a block, and a control character such as 0x1B for double
  // quotes. The block header keeps the final breaks exact: none gives |-, one gives |, more give
  // |+. The 2 in |2- states the indentation, because the leading space of " e" would otherwise be
  // counted as part of it.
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
  // The byte order mark and the "x" below it are adjacent literals without a comma, so they form
  // one value.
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
    // The appended z makes the token a second case: "null" becomes the ordinary word "nullz", and
    // the final break of "x\n" becomes an inner one in "x\nz".
    const Credentials c{value, value + "z"};
    const std::string text = serialize_credentials(c);
    const Credentials back = parse_credentials(text);
    EXPECT_EQ(back.username, c.username) << text;
    EXPECT_EQ(back.token, c.token) << text;
    // The ten characters are the key, its colon and one space, so the username comes first and its
    // value or block header starts on the same line.
    EXPECT_EQ(text.substr(0, 10), "username: ");
    EXPECT_EQ(text.back(), '\n');
  }
  // The byte 0xFF occurs in no UTF-8 text, so the value is refused when writing.
  EXPECT_THROW(serialize_credentials({"\xFF", "t"}), CredentialsError);
}

TEST(CredentialsText, ReadRules) {
  // Scalars are taken as their text, not as YAML types: 007 keeps its zeros and ~ stays a tilde.
  // An empty username must not swallow the key that follows it, even when that key is spelled
  // null.
  const std::vector<std::pair<std::string, std::string>> good = {
      {"username: u\ntoken: t\n", "u|t"},
      {"token: t\nusername: u\n", "u|t"},
      {"username: u\nx: 1\ntoken: t\ny: [1]\n", "u|t"},
      {"username: 007\ntoken: 1.50\n", "007|1.50"},
      {"username: ~\ntoken: Null\n", "~|Null"},
      {"username:\ntoken: t\n", "|t"},
      {"username:\nnull: 1\ntoken: t\n", "|t"},
      {"username:\nnull : 1\ntoken: t\n", "|t"},
      // An alias of a collection is one value: the keys after it keep their place.
      {"a: &x [1]\nb: *x\nusername: u\ntoken: t\n", "u|t"},
      // Keys inside another value are not the document's.
      {"x: {username: v, token: w}\nusername: u\ntoken: t\n", "u|t"},
      {"x:\n  username: v\nusername: u\ntoken: t\n", "u|t"},
      {"{username: null, token: ''}", "null|"},
      {"\xEF\xBB\xBFusername: u\ntoken: t\n", "u|t"},
      {"username: u\rtoken: t\r", "u|t"},
      {"username: u\r\r\ntoken: t\r\n", "u|t"},
      {"# comment\nusername: u # trailing\ntoken: \"t\\u00fc\"\n", "u|t\xC3\xBC"},
  };
  for (const auto& [text, expected] : good) {
    const Credentials c = parse_credentials(text);
    EXPECT_EQ(c.username + "|" + c.token, expected) << text;
  }
  // Refused are a missing or repeated key, a root that is not a mapping, a collection as value, a
  // second document and an unclosed quote. In the last case the nested username does not stand in
  // for the missing one.
  for (const std::string bad : {"", "# only a comment\n", "username: u\n", "token: t\n",
                                "username: u\ntoken: t\nusername: v\n", "- a\n- b\n", "scalar\n",
                                "username: [u]\ntoken: t\n", "username: {a: b}\ntoken: t\n",
                                "username: u\ntoken: t\n---\nx: y\n", "username: 'u\ntoken: t\n",
                                "x: {username: v}\ntoken: t\n"})
    EXPECT_THROW(parse_credentials(bad), CredentialsError) << bad;
}

class CredentialsFile : public ::testing::Test {
 protected:
  // Makes the directory but not the file, which the test for an absent file relies on.
  void SetUp() override {
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    dir_ = home_ + "/.config/vantre-id";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { setenv("HOME", old_home_.c_str(), 1); }
  void write(const std::string& text) {
    FILE* f = std::fopen((dir_ + "/credentials.yml").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // The mode is set explicitly because fopen leaves it to the umask: with 002 the file would be
    // 0664, and read() refuses a file its group can write.
    chmod((dir_ + "/credentials.yml").c_str(), 0600);
  }
  // Must stay declared before home_, which refers to its path: members are initialised in the
  // order of their declaration.
  ScratchDirectory scratch_{"orvex-credentials"};
  const std::string& home_ = scratch_.path();
  std::string old_home_, dir_;
};

TEST_F(CredentialsFile, ReadsTheFileBelowHome) {
  write("username: u\ntoken: t\n");
  const Credentials c = Credentials::read();
  EXPECT_EQ(c.username, "u");
  EXPECT_EQ(c.token, "t");
}

TEST_F(CredentialsFile, OnlyAFileOthersCannotChangeIsRead) {
  write("username: u\ntoken: t\n");
  const std::string path = dir_ + "/credentials.yml";
  // Read permission for others does not matter, and the owner needs no write permission either.
  for (const mode_t mode : {0600, 0400, 0644, 0604}) {
    chmod(path.c_str(), mode);
    EXPECT_EQ(Credentials::read().token, "t") << mode;
  }
  // One write bit, for the group (020) or for others (002), is enough to refuse. The mode is shown
  // with four octal digits, so the sticky bit of 01622 takes the place of the leading zero.
  const std::vector<std::pair<mode_t, std::string>> refused = {
      {0620, "0620"}, {0602, "0602"}, {0666, "0666"}, {01622, "1622"}};
  for (const auto& [mode, shown] : refused) {
    chmod(path.c_str(), mode);
    try {
      Credentials::read();
      ADD_FAILURE() << shown;
    } catch (const CredentialsUnusable& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot use the credentials in " + path +
                                           ": others can change it (mode " + shown +
                                           "); make it writable by you only: chmod go-w " + path);
    }
  }
}

TEST_F(CredentialsFile, FailuresAreErrorsAndCreateNothing) {
  EXPECT_THROW(Credentials::read(), CredentialsError);  // absent
  std::filesystem::create_directory(dir_ + "/credentials.yml");
  EXPECT_THROW(Credentials::read(), CredentialsError);  // a directory
  // The directory has to go first, or write() could not open a file of that name.
  std::filesystem::remove(dir_ + "/credentials.yml");
  // 0xC3 opens a two-byte UTF-8 sequence, and the line break after it cannot complete one.
  write("username: \xC3\n token: t\n");
  EXPECT_THROW(Credentials::read(), CredentialsError);  // not UTF-8
  std::filesystem::remove_all(home_ + "/.config");
  EXPECT_THROW(Credentials::read(), CredentialsError);
  EXPECT_FALSE(std::filesystem::exists(home_ + "/.config"));
}

}  // namespace
