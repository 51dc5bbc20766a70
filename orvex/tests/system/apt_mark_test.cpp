// The one apt-mark run of lock and unlock when its exit status cannot be had.

#include "util/apt_mark.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

TEST(AptMarkDeathTest, NoExitStatusIsAnInternalAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char pattern[] = "/tmp/orvex-apt-mark-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string with_apt_mark = pattern;
  std::filesystem::create_symlink("/bin/true", with_apt_mark + "/apt-mark");
  const struct {
    const char* what;
    std::string search_path;
    bool children_reaped_unwaited;  // SIGCHLD ignored: waitpid finds no child
  } cases[] = {
      {"apt-mark cannot be started", "/nonexistent-orvex-path", false},
      {"apt-mark cannot be waited for", with_apt_mark, true},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          setenv("PATH", c.search_path.c_str(), 1);
          if (c.children_reaped_unwaited) signal(SIGCHLD, SIG_IGN);
          apt_mark("hold", {"tmux"});
          _exit(0);
        },
        testing::ExitedWithCode(101), "^Failed to execute command 'apt-mark hold'")
        << c.what;
  }
  std::filesystem::remove_all(with_apt_mark);
}

}  // namespace
