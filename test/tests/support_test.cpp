// The frame's pieces that the program cannot reach from its command line: an empty argument
// vector, failing standard streams, and the quoting slots seen from inside.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "close_streams.h"
#include "diagnostics.h"
#include "program_name.h"
#include "quote.h"

namespace {

struct ChildResult {
  int status;  // exit status, or -1 when the child did not exit normally
  std::string err;
};

// Runs BODY in a child whose standard error is captured; the child ends through BODY or with
// exit(0) after it.
template <typename Body>
ChildResult run_in_child(Body body) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    body();
    exit(0);
  }
  close(pipe_fds[1]);
  ChildResult result{-1, ""};
  char buffer[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, n);
  close(pipe_fds[0]);
  int status;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

TEST(RecordProgramName, EmptyArgumentVectorStopsAtOnce) {
  const ChildResult r = run_in_child([] {
    atexit([] { fputs("exit handler ran\n", stderr); });
    record_program_name(nullptr);
    fputs("went on\n", stderr);
  });
  EXPECT_EQ(r.err, "A NULL argv[0] was passed through an exec system call.\n");
  EXPECT_EQ(r.err.size(), 55u);
  EXPECT_NE(r.status, -1) << "the program must end by itself, not by a signal";
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, 1);
}

TEST(CloseStandardStreams, LostOutputIsAWriteError) {
  const ChildResult r = run_in_child([] {
    record_program_name("prog");
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, STDOUT_FILENO);
    atexit(close_standard_streams);
    fputs("pending", stdout);  // fully buffered: fails only when flushed at exit
  });
  EXPECT_EQ(r.err, "prog: write error: No space left on device\n");
  EXPECT_EQ(r.status, 2);
}

TEST(CloseStandardStreams, ClosedDescriptorsAreNoFailure) {
  const ChildResult r = run_in_child([] {
    atexit(close_standard_streams);
    close(STDOUT_FILENO);
  });
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(CloseStream, TableOfOutcomes) {
  // Nothing pending on a descriptor that is gone: success.
  FILE *gone = fdopen(dup(STDOUT_FILENO), "w");
  ASSERT_NE(gone, nullptr);
  close(fileno(gone));
  EXPECT_EQ(close_stream(gone), 0);

  // Pending output on a descriptor that is gone: lost, EBADF.
  FILE *lost = fdopen(dup(STDOUT_FILENO), "w");
  ASSERT_NE(lost, nullptr);
  setvbuf(lost, nullptr, _IOFBF, BUFSIZ);
  fputs("data", lost);
  close(fileno(lost));
  errno = 0;
  EXPECT_EQ(close_stream(lost), EOF);
  EXPECT_EQ(errno, EBADF);

  // An error recorded earlier fails the close even when the close itself works; errno is 0.
  FILE *failed = fopen("/dev/null", "r");
  ASSERT_NE(failed, nullptr);
  fputc('x', failed);
  ASSERT_TRUE(ferror(failed));
  errno = EINVAL;
  EXPECT_EQ(close_stream(failed), EOF);
  EXPECT_EQ(errno, 0);
}

TEST(SyntaxError, MessageBeyondTheMemoryLeftIsMemoryExhausted) {
  const ChildResult r = run_in_child([] {
    record_program_name("prog");
    // The operand is there before the limit; a message holding a copy of it is not.
    const std::string operand(64 << 20, 'x');
    long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) _exit(99);
    fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (16 << 20);
    const struct rlimit address_space = {limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) _exit(99);
    syntax_error("%s: binary operator expected", operand.c_str());
  });
  EXPECT_EQ(r.err, "prog: memory exhausted\n");
  EXPECT_EQ(r.status, 2);
}

TEST(SyntaxError, MessageThatCannotBeFormattedStopsAtOnce) {
  const ChildResult r = run_in_child([] {
    record_program_name("prog");
    atexit([] { fputs("exit handler ran\n", stderr); });
    // As a broken catalogue could give it: a field wider than any message may be.
    const char *volatile format = "%2147483648s";
    syntax_error(format, "x");
  });
  EXPECT_EQ(r.err,
            "prog: unable to display error message: " + std::string(strerror(EOVERFLOW)) + "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, 1);
}

TEST(QuoteOperand, SlotsStayValidTogetherAndErrnoIsKept) {
  setlocale(LC_ALL, "C");
  const std::string long_word(3000, 'w');
  errno = ENOENT;
  const char *first = quote_operand(0, "one");
  const char *second = quote_operand(1, long_word.c_str());
  const char *far = quote_operand(7, "seven");
  EXPECT_EQ(errno, ENOENT);
  EXPECT_STREQ(first, "'one'");
  EXPECT_EQ(std::string(second), "'" + long_word + "'");
  EXPECT_STREQ(far, "'seven'");

  // Slot 0 grows past its first buffer and still serves short words afterwards.
  EXPECT_EQ(std::string(quote_operand(0, long_word.c_str())), "'" + long_word + "'");
  EXPECT_STREQ(quote_operand(0, "a'b"), "'a\\'b'");
  EXPECT_STREQ(second, ("'" + long_word + "'").c_str());
}

TEST(QuoteOperand, SlotZeroKeepsItsTextWhenTheSlotsGrow) {
  setlocale(LC_ALL, "C");
  EXPECT_STREQ(quote_operand(0, "zero"), "'zero'");
  // Freed blocks of every small size, full of junk: what the slots grow into is not the zeroes
  // of fresh memory.
  std::vector<void *> blocks;
  for (size_t size = 8; size <= 1024; size += 8) {
    blocks.push_back(malloc(size));
    memset(blocks.back(), 0xa5, size);
  }
  for (void *block : blocks) free(block);
  EXPECT_STREQ(quote_operand(1, "one"), "'one'");
  EXPECT_STREQ(quote_operand(0, "zero again"), "'zero again'");
}

}  // namespace
