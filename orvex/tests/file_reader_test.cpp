/*
 * Checks opening and bounded reading against real files in a scratch directory. Each test takes an
 * `OpenedFile` or a plain descriptor and looks at the separate outcomes: an error number, "not
 * regular", or bytes with an over-limit mark. The caller closes the descriptor, since reading
 * leaves it open.
 */
#include "file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_directory.h"

namespace {

class FileReader : public testing::Test {
 protected:
  // Each call replaces the contents of the same path, so a test can use only one such file at a
  // time.
  std::string file(const std::string& bytes) {
    const std::string path = dir_ + "/f";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return path;
  }
  ScratchDirectory scratch_{"orvex-reader"};
  // Members are initialised in order of declaration, so `scratch_` has to stay above this line.
  const std::string& dir_ = scratch_.path();
};

TEST_F(FileReader, ReadsUpToTheLimitAndTellsWhenThereWasMore) {
  const struct {
    // A file of exactly the limit is not over it; one byte more is. The hint must not alter the
    // result, and a limit of SIZE_MAX must not wrap in arithmetic.
    std::size_t size, limit, hint;
    bool over;
  } cases[] = {
      {0, 10, 0, false},         {10, 10, 10, false},          {11, 10, 11, true},
      {11, 10, 0, true},         {200000, 300000, 0, false},  // grows past the first read
      {200000, 199999, 5, true}, {200000, SIZE_MAX, 0, false},
  };
  for (const auto& c : cases) {
    const std::string bytes(c.size, 'x');
    const OpenedFile opened = open_regular_file(file(bytes));
    ASSERT_EQ(opened.error, 0);
    ASSERT_FALSE(opened.not_regular);
    const FileContents contents = read_to_end(opened.fd, c.limit, c.hint);
    close(opened.fd);
    EXPECT_EQ(contents.error, 0);
    EXPECT_EQ(contents.over_limit, c.over) << c.size << " of " << c.limit;
    // Over the limit, the first `limit` bytes are still returned.
    EXPECT_EQ(contents.bytes, bytes.substr(0, c.limit)) << c.size << " of " << c.limit;
  }
}

TEST_F(FileReader, OpensRegularFilesOnly) {
  const OpenedFile absent = open_regular_file(dir_ + "/absent");
  EXPECT_EQ(absent.error, ENOENT);
  const OpenedFile directory = open_regular_file(dir_);
  EXPECT_EQ(directory.error, 0);
  EXPECT_TRUE(directory.not_regular);
  // No error number goes with this refusal, so callers have to test `not_regular` as well.
  EXPECT_EQ(directory.fd, -1);
  // A FIFO without a writer neither blocks nor counts as a file.
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  const OpenedFile fifo = open_regular_file(dir_ + "/fifo");
  EXPECT_TRUE(fifo.not_regular);
}

TEST_F(FileReader, AReadErrorIsReported) {
  // A directory opens but cannot be read.
  const int fd = open(dir_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const FileContents contents = read_to_end(fd, 100);
  close(fd);
  EXPECT_EQ(contents.error, EISDIR);
  EXPECT_EQ(contents.bytes, "");
}

}  // namespace
