/*
 * Checks the text of sizes, absolute paths and status lines against exact expected strings. The
 * size cases come from a value table; the relative path cases run in a temporary directory that
 * the fixture enters and leaves, because their results depend on the process's working directory.
 * The cases for a vanished working directory are death tests, so the directory is lost in a child
 * process and the exit status carries the outcome.
 */
#include "utilities.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "output.h"

namespace {

struct SizeCase {
  std::int64_t size;
  const char* text;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.size << " gives " << c.text; }

class FormatSize : public testing::TestWithParam<SizeCase> {};

TEST_P(FormatSize, WritesUnitsOfPowersOfTwo) {
  EXPECT_EQ(format_size(GetParam().size), GetParam().text);
}

// Sizes count in kB, and the largest unit here is MB. 1075 / 1024 = 1.0498 gives 1.0 and 1076 /
// 1024 = 1.0508 gives 1.1, which pins rounding to the nearest tenth. Zero takes the unit B, while
// negative sizes become 0 kB.
INSTANTIATE_TEST_SUITE_P(Table, FormatSize,
                         testing::Values(SizeCase{-5, "0 kB"}, SizeCase{INT64_MIN, "0 kB"},
                                         SizeCase{0, "0 B"}, SizeCase{1, "1.0 kB"},
                                         SizeCase{5, "5.0 kB"}, SizeCase{1023, "1023.0 kB"},
                                         SizeCase{1024, "1.0 MB"}, SizeCase{1075, "1.0 MB"},
                                         SizeCase{1076, "1.1 MB"}, SizeCase{1536, "1.5 MB"},
                                         SizeCase{1048576, "1024.0 MB"},
                                         SizeCase{1073741824, "1048576.0 MB"}));

TEST(FormatSize, HugeSizesDoNotWrapToNegativeText) {
  std::string text = format_size(INT64_MAX);
  EXPECT_EQ(text.substr(text.size() - 3), " MB");
  EXPECT_NE(text.front(), '-');
}

/// Runs a test body in a fresh temporary working directory and goes back afterwards.
class InTemporaryDirectory : public testing::Test {
 protected:
  // The old directory is saved first: TearDown also runs after a failed assertion here and needs
  // it.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/orvex-cwd.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    // Leaving comes before deleting, so the process does not stand in a removed directory.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  std::filesystem::path previous_;
  std::string directory_;
};

TEST_F(InTemporaryDirectory, MakeAbsolutePathJoinsWithoutNormalising) {
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"notes.txt", directory_ + "/notes.txt"},
      {"../x", directory_ + "/../x"},
      {"./a//b", directory_ + "/./a//b"},
      {"/etc/hosts", "/etc/hosts"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_absolute_path(c.path), c.expected) << c.path;
}

// The root already ends in a slash, so plain joining with "/" would give "//notes.txt".
TEST_F(InTemporaryDirectory, MakeAbsolutePathAddsNoSecondSlashAtTheRoot) {
  std::filesystem::current_path("/");
  EXPECT_EQ(make_absolute_path("notes.txt"), "/notes.txt");
}

TEST(MakeAbsolutePathDeathTest, VanishedWorkingDirectoryIsAnInternalAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Status 7 marks a failed preparation, so it cannot pass for the expected 101. The message is
  // matched against the child's standard error.
  EXPECT_EXIT(
      {
        char pattern[] = "/tmp/orvex-gone.XXXXXX";
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0 || rmdir(pattern) != 0) _exit(7);
        make_absolute_path("notes.txt");
      },
      testing::ExitedWithCode(101), "^Konnte das aktuelle Verzeichnis nicht abrufen\\.");
}

TEST(MakeAbsolutePathDeathTest, AbsolutePathNeedsNoWorkingDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's status is the verdict: 0 for the unchanged path, 1 for a different one, 7 for a
  // failed preparation.
  EXPECT_EXIT(
      {
        char pattern[] = "/tmp/orvex-gone.XXXXXX";
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0 || rmdir(pattern) != 0) _exit(7);
        _exit(make_absolute_path("/etc/hosts") == "/etc/hosts" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(StatusLines, AreExactBytesWithTheirLabels) {
  // Both lines are expected on standard output, the failure too, and with their escape sequences
  // although the output is captured.
  testing::internal::CaptureStdout();
  print_info("Remounting /system in ro mode...");
  print_fail("Command execution failed");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\x1b[1m\x1b[42m   INFO   \x1b[0m  Remounting /system in ro mode...\x1b[0m\n"
            "\x1b[1m\x1b[41m   FAIL   \x1b[0m  Command execution failed\x1b[0m\n");
}

TEST(StatusLines, ConstantsAreTheirSequences) {
  const struct {
    std::string_view constant, sequence;
  } cases[] = {{BOLD, "\x1b[1m"},   {UNDERLINE, "\x1b[4m"},  {RESET, "\x1b[0m"},
               {RED, "\x1b[31m"},   {GREEN, "\x1b[32m"},     {YELLOW, "\x1b[33m"},
               {BLUE, "\x1b[34m"},  {MAGENTA, "\x1b[35m"},   {CYAN, "\x1b[36m"},
               {WHITE, "\x1b[37m"}, {DEFAULT_FG, "\x1b[39m"}};
  for (const auto& c : cases) EXPECT_EQ(c.constant, c.sequence);
}

}  // namespace
