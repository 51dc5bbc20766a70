#include "file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

OpenedFile open_regular_file(const std::string& path) {
  OpenedFile opened;
  opened.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened.fd < 0) {
    opened.error = errno;
    return opened;
  }
  struct stat st {};
  // A failed fstat counts as not regular too and leaves `error` at 0, so `error` alone does not
  // prove success.
  if (fstat(opened.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(opened.fd);
    opened.fd = -1;
    opened.not_regular = true;
  }
  return opened;
}

FileContents read_to_end(int fd, std::size_t limit, std::size_t size_hint) {
  constexpr std::size_t FIRST_READ = 64u << 10;
  FileContents contents;
  std::string& bytes = contents.bytes;
  // One byte more than the limit tells a file that is too long from one that just fits.
  const std::size_t most = limit == SIZE_MAX ? limit : limit + 1;
  // The spare byte lets the end show without growing: a hint of 70000 gives 70001 bytes, and the
  // second read returns 0.
  bytes.resize(
      std::min(std::max(size_hint < SIZE_MAX ? size_hint + 1 : size_hint, FIRST_READ), most));
  std::size_t got = 0;
  while (true) {
    if (got == bytes.size()) {
      if (got == most) break;
      // Comparing with half of `most` keeps the doubling from overflowing.
      bytes.resize(std::min(bytes.size() > most / 2 ? most : bytes.size() * 2, most));
    }
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      contents.error = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    contents.over_limit = true;
    got = limit;
  }
  bytes.resize(got);
  return contents;
}
