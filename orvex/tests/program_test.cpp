// Runs the orvex program itself and compares what it writes with the golden texts.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launch.h"
#include "scratch_directory.h"

namespace {

using Words = std::vector<std::string>;

// A file that cannot be opened gives an empty string and no error, so tests that rely on a golden
// text first assert that it is not empty. Binary mode keeps every byte for the exact comparison.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives -1 for a run that did not exit by itself, such as one killed by a signal; a real exit
// status lies between 0 and 255 and cannot be mistaken for it.
int exit_code(const CapturedRun& run) {
  return WIFEXITED(run.status.wait_status) ? WEXITSTATUS(run.status.wait_status) : -1;
}

// The first word alone decides, and it must match exactly: "Mount" and "mount " are unknown, and a
// known word after an unknown one changes nothing. The last case is valid UTF-8 outside ASCII, so
// it gets the help text and not the abort that broken UTF-8 causes.
TEST(Help, AnyUnknownOrMissingCommandWordPrintsTheHelpText) {
  const std::string help = golden("help.txt");
  ASSERT_FALSE(help.empty());
  const Words cases[] = {
      {},         {"help"},          {"HELP"},         {"Help"},         {"Mount"},
      {""},       {"", "mount"},     {"-y", "update"}, {"--help"},       {"-h"},
      {"mount "}, {"help", "about"}, {"helpme"},       {"\xe2\x86\xb3"},
  };
  for (const Words& words : cases) {
    CapturedRun run = run_captured(ORVEX_BINARY, words);
    ASSERT_TRUE(run.started());
    // words[0] may be read only when there is a word; the first case has none.
    std::string label = words.empty() ? "(none)" : "'" + words[0] + "'";
    EXPECT_EQ(exit_code(run), 0) << label;
    EXPECT_EQ(run.standard_output, help) << label;
    EXPECT_EQ(run.standard_error, "") << label;
  }
}

TEST(About, PrintsTheAboutTextWhateverFollows) {
  const std::string about = golden("about.txt");
  ASSERT_FALSE(about.empty());
  for (const Words& words : {Words{"about"}, Words{"about", "-y", "--firmware"}}) {
    CapturedRun run = run_captured(ORVEX_BINARY, words);
    EXPECT_EQ(exit_code(run), 0);
    EXPECT_EQ(run.standard_output, about);
    EXPECT_EQ(run.standard_error, "");
  }
}

TEST(Arguments, TextThatIsNotUtf8IsAnInternalAbort) {
  // In turn: a byte that never occurs in UTF-8, a lead byte with nothing after it, a surrogate,
  // and an overlong form of "/". Standing behind "help" or "about", they show that all words are
  // checked before a command prints anything.
  const Words cases[] = {
      {"\xff"},
      {"help", "\xc3"},
      {"about", "ok", "\xed\xa0\x80"},
      {"mount", "\xc0\xaf"},
  };
  for (const Words& words : cases) {
    CapturedRun run = run_captured(ORVEX_BINARY, words);
    EXPECT_EQ(exit_code(run), 101);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_NE(run.standard_error.find("UTF-8"), std::string::npos) << run.standard_error;
  }
}

// The real network module, loaded from beside the program as an ordinary user may: with no
// credentials below HOME, every backup command asks for the sign-in and ends with status 0.
// A symbol the module needs and the program does not export would end it with status 101.
TEST(NetworkModule, BackupWithoutCredentialsAsksForTheSignIn) {
  const std::string not_signed_in =
      "\x1b[31m\x1b[1mPlease authenticate with your Vantre ID before using orvex's Backup "
      "function\x1b[0m\n";
  ScratchDirectory home{"orvex-home"};
  const char* saved = getenv("HOME");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved_home = saved != nullptr ? saved : "";
  // The program started below takes HOME from this process's environment, so the old value is put
  // back at the end for later tests.
  setenv("HOME", home.path().c_str(), 1);
  for (const Words& words : {Words{"backup", "status"}, Words{"backup", "add", "notes.txt"}}) {
    CapturedRun run = run_captured(ORVEX_BINARY, words);
    EXPECT_EQ(exit_code(run), 0) << words[1] << ": " << run.standard_error;
    EXPECT_EQ(run.standard_output, not_signed_in) << words[1];
    EXPECT_EQ(run.standard_error, "") << words[1];
  }
  if (saved != nullptr) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

/// A copy of the program alone in a temporary directory, without the network module.
class ProgramWithoutModule : public testing::Test {
 protected:
  // Runs before each test, when the members below are already set up, so every test gets a fresh
  // copy.
  void SetUp() override { std::filesystem::copy_file(ORVEX_BINARY, program_); }
  // Must stay the first member: directory_ refers to the path inside it, and program_ is built
  // from it.
  ScratchDirectory scratch_{"orvex-alone"};
  const std::string& directory_ = scratch_.path();
  const std::string program_ = scratch_ / "orvex";
};

TEST_F(ProgramWithoutModule, CommandsOutsideTheNetworkNeedNeitherTheModuleNorItsLibraries) {
  // Makes the dynamic loader report the files it handles on standard error, which is searched
  // below for library names. For that reason this test does not expect standard error to be empty.
  setenv("LD_DEBUG", "files", 1);
  CapturedRun run = run_captured(program_, {"help"});
  // Removed at once, or programs started by later tests would write loader reports too.
  unsetenv("LD_DEBUG");
  EXPECT_EQ(exit_code(run), 0);
  EXPECT_EQ(run.standard_output, golden("help.txt"));
  for (const char* library : {"libcurl", "libssl", "libyaml-cpp", "orvex-network"}) {
    EXPECT_EQ(run.standard_error.find(library), std::string::npos) << library << " was loaded";
  }
}

TEST_F(ProgramWithoutModule, NetworkCommandsWithoutTheModuleAreAnInternalAbort) {
  for (const Words& words : {Words{"login"}, Words{"backup", "status"}}) {
    CapturedRun run = run_captured(program_, words);
    EXPECT_EQ(exit_code(run), 101) << words[0];
    EXPECT_EQ(run.standard_output, "") << words[0];
    // rfind with position 0 matches only at the very start; the reason that follows the prefix is
    // left open.
    EXPECT_EQ(run.standard_error.rfind("Failed loading the network commands: ", 0), 0u)
        << run.standard_error;
  }
}

}  // namespace
