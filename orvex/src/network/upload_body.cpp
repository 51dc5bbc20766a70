#include "network/upload_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "file_reader.h"
#include "network/http_client.h"
#include "network/terminal_text.h"

namespace {

[[noreturn]] void give_up(const std::string& message) { throw std::runtime_error(message); }

/// What tells that a file was written to, replaced or resized: a rewrite in place keeps the
/// length but moves the modification and change times.
struct Version {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  explicit Version(const struct stat& st)
      : device(st.st_dev),
        inode(st.st_ino),
        size(st.st_size),
        modified(st.st_mtim),
        changed(st.st_ctim) {}

  bool operator==(const Version& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

/// The file to upload, read from disk piece by piece while it is sent, so that memory stays
/// bounded whatever its size. Its length is taken when it is opened; a file that is found
/// shorter or longer while it is sent fails the upload, before its last byte goes out.
class FileBody final : public net::BodySource {
 public:
  FileBody(std::string path, int fd, const struct stat& opened)
      : path_(std::move(path)),
        fd_(fd),
        length_(static_cast<std::uint64_t>(opened.st_size)),
        opened_(opened) {}
  ~FileBody() override { close(fd_); }
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  std::uint64_t length() const override { return length_; }

  long read(char* buffer, std::size_t size) noexcept override {
    const std::uint64_t left = length_ - offset_;
    if (left == 0) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = pread(fd_, buffer + got, want - got, static_cast<off_t>(offset_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail("cannot read it: ", std::strerror(errno));
      if (n == 0) return fail("it became shorter while it was sent");
      got += static_cast<std::size_t>(n);
    }
    offset_ += got;
    // Before the last piece goes out: the file must end where it ended when it was opened.
    if (offset_ == length_) {
      char probe;
      ssize_t n;
      do n = pread(fd_, &probe, 1, static_cast<off_t>(length_));
      while (n < 0 && errno == EINTR);
      if (n > 0) return fail("it became longer while it was sent");
    }
    // Every piece, before it goes out: a file written to meanwhile would arrive torn, part old
    // and part new. At the end the path must still name the file that was sent.
    struct stat now {};
    if (fstat(fd_, &now) != 0) return fail("cannot read it: ", std::strerror(errno));
    if (!(Version(now) == opened_)) {
      const auto size = static_cast<std::uint64_t>(now.st_size);
      return fail(size > length_   ? "it became longer while it was sent"
                  : size < length_ ? "it became shorter while it was sent"
                                   : "it changed while it was sent");
    }
    if (offset_ == length_ && (stat(path_.c_str(), &now) != 0 || !(Version(now) == opened_)))
      return fail("it changed while it was sent");
    return static_cast<long>(got);
  }

  std::string failure() const override { return failure_; }

 private:
  long fail(const char* why, const char* detail = "") noexcept {
    try {
      failure_ = escape_controls(path_) + ": " + why + detail + "; the upload was broken off";
    } catch (...) {
    }
    return -1;
  }

  std::string path_;
  int fd_;
  std::uint64_t length_;
  Version opened_;
  std::uint64_t offset_ = 0;
  std::string failure_;
};

/// A small file's bytes, read whole before they are sent.
class LoadedBody final : public net::BodySource {
 public:
  explicit LoadedBody(std::string bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t length() const override { return bytes_.size(); }

  long read(char* buffer, std::size_t size) noexcept override {
    const std::size_t n = std::min(size, bytes_.size() - offset_);
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
  }

  std::string failure() const override { return {}; }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

// A file that gives at most this size is read whole (up to this many bytes) before the upload
// starts. The sizes of the kernel's files (/proc, /sys) are not their contents' (0, or a page)
// and their contents are made as they are read: only reading to the end tells how long the
// body is. Larger files are sent from disk as they are read (FileBody).
constexpr std::size_t READ_WHOLE_UP_TO = 16u << 20;

}  // namespace

/// Opens `path` for the upload: a regular file only (opened without blocking, so that a FIFO
/// cannot hold the command up, and checked on the open descriptor).
std::unique_ptr<net::BodySource> open_upload(const std::string& path) {
  const std::string shown = escape_controls(path);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) give_up("Cannot read " + shown + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) give_up("Cannot upload " + shown + ": it is not a regular file");
  const OpenedFile file = open_regular_file(path);
  if (file.error != 0) give_up("Cannot read " + shown + ": " + std::strerror(file.error));
  if (file.not_regular) give_up("Cannot upload " + shown + ": it is not a regular file");
  if (fstat(file.fd, &st) != 0) st.st_size = 0;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > READ_WHOLE_UP_TO) return std::make_unique<FileBody>(path, file.fd, st);

  FileContents contents = read_to_end(file.fd, READ_WHOLE_UP_TO, static_cast<std::size_t>(size));
  // Written to while it was read: what was read may be part old, part new.
  struct stat after {};
  const bool changed = fstat(file.fd, &after) == 0 && !(Version(after) == Version(st));
  close(file.fd);
  if (contents.error != 0) give_up("Cannot read " + shown + ": " + std::strerror(contents.error));
  if (contents.over_limit)
    give_up("Cannot upload " + shown + ": it became longer than " +
            net::byte_count_text(READ_WHOLE_UP_TO) + " while it was read, although its size was " +
            std::to_string(size) + " bytes");
  if (changed)
    give_up("Cannot upload " + shown + ": it changed while it was read; nothing was sent");
  return std::make_unique<LoadedBody>(std::move(contents.bytes));
}
