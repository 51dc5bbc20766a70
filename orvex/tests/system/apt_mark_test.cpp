// The one apt-mark run of lock and unlock: an apt-mark that cannot be started is a failed hold,
// one whose exit status cannot be had an internal abort.

#include "util/apt_mark.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_directory.h"

namespace {

/// A directory for PATH with one apt-mark in it.
class SearchPath : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }
  void script(const std::string& body, std::filesystem::perms permissions) {
    const std::string path = directory_ + "/apt-mark";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, permissions);
  }
  ScratchDirectory scratch_{"orvex-apt-mark"};
  const std::string& directory_ = scratch_.path();
  std::string saved_path_;
};

TEST_F(SearchPath, OnlyAnAptMarkThatRanAndExitedZeroHolds) {
  using std::filesystem::perms;
  const perms executable = perms::owner_all | perms::group_read | perms::others_read;
  const struct {
    const char* what;
    const char* body;  // nullptr: no apt-mark at all
    perms permissions;
    bool held;
  } cases[] = {
      {"exits 0", "exit 0", executable, true},
      {"exits 1", "exit 1", executable, false},
      {"killed by a signal", "kill -KILL $$", executable, false},
      {"missing", nullptr, executable, false},
      {"not executable", "exit 0", perms::owner_read | perms::owner_write, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(directory_ + "/apt-mark");
    if (c.body != nullptr) script(c.body, c.permissions);
    setenv("PATH", directory_.c_str(), 1);
    EXPECT_EQ(apt_mark("hold", {"tmux"}), c.held) << c.what;
    setenv("PATH", saved_path_.c_str(), 1);
  }
}

TEST_F(SearchPath, NoExitStatusIsAnInternalAbort) {
  // "fast": the child is forked here and uses this test's directory, which the parent removes.
  // A child started afresh ("threadsafe") would make a directory of its own and, ending in the
  // abort without running destructors, leave it behind.
  GTEST_FLAG_SET(death_test_style, "fast");
  std::filesystem::create_symlink("/bin/true", directory_ + "/apt-mark");
  EXPECT_EXIT(
      {
        setenv("PATH", directory_.c_str(), 1);
        signal(SIGCHLD, SIG_IGN);  // waitpid finds no child: it was reaped unwaited
        apt_mark("hold", {"tmux"});
        _exit(0);
      },
      testing::ExitedWithCode(101), "^Failed to execute command 'apt-mark hold'");
}

}  // namespace
