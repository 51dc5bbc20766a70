#include "util/partition_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "output.h"

namespace {

int held_fd = -1;

[[noreturn]] void refuse(const std::string& why) { fail(line(Stream::err, "orvex: ", why)); }

/// The PID that the holder wrote into the file, or "" when it has not written it yet (it does
/// so right after it took the lock).
std::string holder_of(int fd) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    char buffer[32];
    const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    if (n > 0 && buffer[n - 1] == '\n') return std::string(buffer, static_cast<std::size_t>(n - 1));
    usleep(10000);
  }
  return {};
}

}  // namespace

void claim_system_partition() {
  if (held_fd >= 0) return;
  const std::string path(PARTITION_LOCK_PATH);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    const int error = errno;
    if (geteuid() != 0 && (error == EACCES || error == EPERM || error == EROFS)) return;
    refuse("cannot open the lock file " + path + ": " + std::strerror(error));
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) refuse("cannot lock " + path + ": " + std::strerror(errno));
    const std::string holder = holder_of(fd);
    refuse("another orvex run " + (holder.empty() ? std::string("") : "(PID " + holder + ") ") +
           "is changing the system partition; nothing was done");
  }
  held_fd = fd;
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) {
    const ssize_t ignored = pwrite(fd, pid.data(), pid.size(), 0);
    (void)ignored;  // the PID only makes the refusal of another run clearer
  }
}
