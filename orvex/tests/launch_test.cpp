#include "launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "output.h"
#include "utilities.h"

namespace {

/// Sets PATH for the lifetime of the object. A program that is not found gives ENOENT only when
/// every folder on the search path can be searched (execvp gives EACCES when one cannot), so the
/// tests of a missing program search folders they know.
class SearchPathOf {
 public:
  explicit SearchPathOf(const char* path) {
    const char* old = getenv("PATH");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("PATH", path, 1);
  }
  ~SearchPathOf() {
    if (had_) {
      setenv("PATH", saved_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  SearchPathOf(const SearchPathOf&) = delete;
  SearchPathOf& operator=(const SearchPathOf&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

constexpr const char* SYSTEM_PATH = "/usr/bin:/bin";

/// Started, waited for, and exited normally with code 0.
bool succeeded(const RunOutcome& outcome) {
  return outcome.started() && outcome.status.success();
}

/// Sends this process's standard output into a temporary file for the lifetime of the object,
/// so that what children write through the inherited descriptor can be read back in order.
class StdoutToFile {
 public:
  StdoutToFile() {
    std::fflush(stdout);
    char pattern[] = "/tmp/orvex-stdout.XXXXXX";
    int fd = mkstemp(pattern);
    path_ = pattern;
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~StdoutToFile() {
    restore();
    unlink(path_.c_str());
  }
  std::string contents() {
    restore();
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

TEST(RunCaptured, SeparatesTheStreamsAndReportsTheStatus) {
  CapturedRun run = run_captured("sh", {"-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(run.started());
  EXPECT_FALSE(succeeded(run));
  EXPECT_TRUE(WIFEXITED(run.status.wait_status));
  EXPECT_EQ(WEXITSTATUS(run.status.wait_status), 3);
  EXPECT_EQ(run.standard_output, "out\n");
  EXPECT_EQ(run.standard_error, "err\n");
}

TEST(RunCaptured, PassesArgumentsWithoutAShell) {
  CapturedRun run = run_captured("printf", {"[%s]", "a b", "$HOME", "*"});
  ASSERT_TRUE(succeeded(run));
  EXPECT_EQ(run.standard_output, "[a b][$HOME][*]");
  EXPECT_EQ(run.standard_error, "");
}

TEST(RunCaptured, GivesTheChildAnEmptyStandardInput) {
  CapturedRun run = run_captured("wc", {"-c"});
  ASSERT_TRUE(succeeded(run));
  EXPECT_EQ(run.standard_output, "0\n");
}

TEST(RunCaptured, TakesManyMegabytesFromBothStreams) {
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"error first", "head -c 9000000 /dev/zero >&2; head -c 7000000 /dev/zero"},
      {"output first", "head -c 7000000 /dev/zero; head -c 9000000 /dev/zero >&2"},
      {"both at once", "head -c 9000000 /dev/zero >&2 & head -c 7000000 /dev/zero; wait"},
  };
  for (const auto& c : cases) {
    CapturedRun run = run_captured("sh", {"-c", c.script});
    ASSERT_TRUE(succeeded(run)) << c.name;
    EXPECT_EQ(run.standard_output.size(), 7000000u) << c.name;
    EXPECT_EQ(run.standard_error.size(), 9000000u) << c.name;
  }
}

TEST(RunCaptured, ReportsAProgramThatCannotBeStarted) {
  SearchPathOf path(SYSTEM_PATH);
  CapturedRun missing = run_captured("orvex-no-such-program", {});
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.start_error, ENOENT);

  char pattern[] = "/tmp/orvex-not-executable.XXXXXX";
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "#!/bin/sh\n", 10), 10);
  close(fd);
  CapturedRun not_executable = run_captured(pattern, {});
  unlink(pattern);
  EXPECT_FALSE(not_executable.started());
  EXPECT_EQ(not_executable.start_error, EACCES);
}

TEST(RunCaptured, SignalIsNoSuccess) {
  CapturedRun run = run_captured("sh", {"-c", "kill -KILL $$"});
  ASSERT_TRUE(run.started());
  EXPECT_FALSE(succeeded(run));
  EXPECT_TRUE(WIFSIGNALED(run.status.wait_status));
}

TEST(RunQuiet, TellsSuccessFailureAndNoStartApart) {
  SearchPathOf path(SYSTEM_PATH);
  EXPECT_TRUE(succeeded(run_quiet("true", {})));
  RunOutcome failed = run_quiet("false", {});
  EXPECT_TRUE(failed.started());
  EXPECT_FALSE(succeeded(failed));
  RunOutcome signalled = run_quiet("sh", {"-c", "kill -TERM $$"});
  EXPECT_TRUE(signalled.started());
  EXPECT_FALSE(succeeded(signalled));
  RunOutcome missing = run_quiet("orvex-no-such-program", {"x"});
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.start_error, ENOENT);
}

TEST(RunQuiet, ShowsNothingAndReadsNothing) {
  StdoutToFile out;
  testing::internal::CaptureStderr();
  RunOutcome outcome = run_quiet("sh", {"-c", "echo visible; echo visible >&2; cat"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(out.contents(), "");
  EXPECT_TRUE(succeeded(outcome));
}

TEST(RunShellWait, InheritsStreamsEnvironmentAndDirectoryAndIgnoresTheStatus) {
  setenv("ORVEX_PROBE", "probe value", 1);
  std::string directory = make_absolute_path(".");
  StdoutToFile out;
  run_shell_wait("echo \"$ORVEX_PROBE\"; exit 4");
  run_shell_wait("pwd");
  EXPECT_EQ(out.contents(), "probe value\n" + directory.substr(0, directory.size() - 2) + "\n");
  unsetenv("ORVEX_PROBE");
}

TEST(RunShellWait, StatusLinesStandBeforeWhatTheChildWrites) {
  StdoutToFile out;
  print_info("before");
  run_shell_wait("echo child");
  print_fail("after");
  EXPECT_EQ(out.contents(),
            "\x1b[1m\x1b[42m   INFO   \x1b[0m  before\x1b[0m\n"
            "child\n"
            "\x1b[1m\x1b[41m   FAIL   \x1b[0m  after\x1b[0m\n");
}

TEST(RunShellWait, RunsTheTextThroughShC) {
  StdoutToFile out;
  run_shell_wait("sh -c 'echo inner; exit 1'; echo outer");
  EXPECT_EQ(out.contents(), "inner\nouter\n");
}

/// With SIGCHLD ignored, ended children are reaped unasked and waitpid finds none; the shell
/// has still been waited for to its end, and its status is ignored anyway.
TEST(RunShellWaitDeathTest, ChildrenReapedUnaskedAreStillWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGCHLD, SIG_IGN);
        char pattern[] = "/tmp/orvex-reaped.XXXXXX";
        if (mkdtemp(pattern) == nullptr) _exit(7);
        const std::string marker = std::string(pattern) + "/ended";
        run_shell_wait("sleep 0.2; echo ended >" + marker);
        run_shell_wait("exit 3");
        std::ifstream in(marker);
        std::string line;
        std::getline(in, line);
        unlink(marker.c_str());
        rmdir(pattern);
        _exit(line == "ended" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

/// The signal state a child reads from its /proc/self/status: its ignored and blocked sets.
struct ChildSignals {
  unsigned long long ignored = ~0ull, blocked = ~0ull;
};

ChildSignals parse_signals(const std::string& status_lines) {
  ChildSignals result;
  std::istringstream in(status_lines);
  std::string key, mask;
  while (in >> key >> mask) {
    if (key == "SigIgn:") result.ignored = std::stoull(mask, nullptr, 16);
    if (key == "SigBlk:") result.blocked = std::stoull(mask, nullptr, 16);
  }
  return result;
}

unsigned long long bit(int signal) { return 1ull << (signal - 1); }

// SIGCHLD is reset too, but ignoring it here would make the waits fail; the program itself
// sets it to its default at start (the sandbox tests start orvex with it ignored).
constexpr int RESET_SIGNALS[] = {SIGINT, SIGQUIT, SIGPIPE};

/// Ignores the signals, blocks two others, runs a reporting child through each launch
/// operation and checks their reports; the exit code tells what was wrong (0: nothing).
[[noreturn]] void run_children_and_check_their_signals() {
  for (int s : RESET_SIGNALS) signal(s, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  char pattern[] = "/tmp/orvex-signals.XXXXXX";
  if (mkdtemp(pattern) == nullptr) _exit(7);
  const std::string file = std::string(pattern) + "/status";
  // exec: the shell hands on the state it was started with.
  const std::string report = "exec grep -E '^Sig(Ign|Blk)' /proc/self/status";
  std::string reports = run_captured("sh", {"-c", report}).standard_output;
  run_quiet("sh", {"-c", report + " >" + file});
  run_shell_wait(report + " >>" + file);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  reports += text.str();
  unlink(file.c_str());
  rmdir(pattern);
  std::istringstream lines(reports);
  int children = 0;
  std::string ignored_line, blocked_line;
  while (std::getline(lines, ignored_line) && std::getline(lines, blocked_line)) {
    ChildSignals child = parse_signals(ignored_line + "\n" + blocked_line);
    for (int s : RESET_SIGNALS) {
      if (child.ignored & bit(s)) _exit(10 + s);
    }
    if (child.blocked != 0) _exit(50);
    ++children;
  }
  _exit(children == 3 ? 0 : 60 + children);
}

/// Whatever orvex does with these signals, and whatever it inherited, every child of every
/// launch operation starts with them at their defaults and with nothing blocked.
TEST(LaunchDeathTest, EveryChildStartsWithTheDefaultSignalState) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_children_and_check_their_signals(), testing::ExitedWithCode(0), "");
}

/// Each launch operation runs a child that interrupts and quits its parent; exits 0 when the
/// caller survived them all and has its default dispositions back.
[[noreturn]] void interrupt_from_every_child() {
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  const std::string interrupt_parent = "kill -INT $PPID; kill -QUIT $PPID";
  run_shell_wait(interrupt_parent);
  run_quiet("sh", {"-c", interrupt_parent});
  run_captured("sh", {"-c", interrupt_parent});
  struct sigaction interrupt = {};
  struct sigaction quit = {};
  sigaction(SIGINT, nullptr, &interrupt);
  sigaction(SIGQUIT, nullptr, &quit);
  _exit(interrupt.sa_handler == SIG_DFL && quit.sa_handler == SIG_DFL ? 0 : 1);
}

/// A Ctrl-C at an outside program's prompt reaches the whole foreground group; orvex ignores
/// it while the program runs and has its own disposition back afterwards.
TEST(LaunchDeathTest, InterruptsWhileAChildRunsDoNotEndTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(interrupt_from_every_child(), testing::ExitedWithCode(0), "");
}

/// With no `sh` on the search path, the shell operations abort with status 101.
TEST(ShellOperationsDeathTest, MissingShellIsAnInternalAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PATH", "/nonexistent-orvex-path", 1);
        run_shell_wait("true");
      },
      testing::ExitedWithCode(101), "^Failed to start the shell");
}

}  // namespace
