#include "util/partition_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "output.h"

namespace {

int held_fd = -1;
bool claimed = false;

[[noreturn]] void refuse(const std::string& why) { fail(line(Stream::err, "orvex: ", why)); }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Whether the path still names the file open at fd (a run that replaced the file meanwhile
/// would otherwise hold a lock of its own on another one).
bool names(const std::string& path, int fd) {
  struct stat at_path, open_file;
  return lstat(path.c_str(), &at_path) == 0 && fstat(fd, &open_file) == 0 &&
         same_file(at_path, open_file);
}

bool trusted(int fd) {
  struct stat metadata;
  return fstat(fd, &metadata) == 0 && S_ISREG(metadata.st_mode) && metadata.st_uid == 0 &&
         (metadata.st_mode & 07777) == 0600;
}

/// The lock file opened for locking, or -1 where the run goes on without it.
int open_lock_file(const std::string& path) {
  const bool root = geteuid() == 0;
  const std::string untrusted =
      "the lock file " + path + " is not root's own with mode 0600; nothing was done";
  for (int attempt = 0;; ++attempt) {
    // A new file is ours; its mode is set whatever the umask took away. O_NONBLOCK: a FIFO put
    // there must not stall the open.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      if (fchmod(fd, 0600) == 0) return fd;
      close(fd);
      refuse("cannot make the lock file " + path + " root's own: " + std::strerror(errno));
    }
    if (errno == EEXIST) {
      fd = open(path.c_str(), flags);
      if (fd < 0 && errno == ENOENT && attempt < 3) continue;  // removed meanwhile
    }
    if (fd < 0) {
      const int error = errno;
      if (!root) {
        if (error == EACCES || error == EPERM || error == EROFS) return -1;
        if (error == ELOOP) refuse(untrusted);
      } else if (error == EROFS || error == ENOENT) {
        write(line(Stream::err, "orvex: cannot use the lock file ", path, " (",
                   std::strerror(error), "): runs of orvex are not kept apart"));
        return -1;
      } else if (error == ELOOP && attempt < 3 && unlink(path.c_str()) == 0) {
        continue;  // a symbolic link, replaced by a file of our own
      }
      refuse("cannot open the lock file " + path + ": " + std::strerror(error));
    }
    if (trusted(fd)) return fd;
    if (!root) {
      close(fd);
      refuse(untrusted);
    }
    // Someone else's, or open to others: replaced by a file of root's own; but only the file
    // looked at, not one that another run has put there since.
    const bool still_there = names(path, fd);
    close(fd);
    if (attempt < 3 && !still_there) continue;
    if (attempt < 3 && unlink(path.c_str()) == 0) continue;
    refuse("cannot replace the lock file " + path +
           ", which is not root's own with mode 0600: " + std::strerror(errno));
  }
}

}  // namespace

bool holding_partition_lock() { return held_fd >= 0; }

void claim_system_partition() {
  if (claimed) return;
  claimed = true;
  const std::string path(PARTITION_LOCK_PATH);
  int fd = open_lock_file(path);
  if (fd < 0) return;
  // A POSIX record lock, so that the kernel names its holder; a holder that let go between the
  // two calls is tried again at once, a few times, without waiting. A lock taken on a file that
  // another run replaced meanwhile keeps nobody out: the file at the path is locked instead.
  for (int attempt = 0, replaced = 0;; ++attempt) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &whole) == 0) {
      if (names(path, fd) || replaced >= 3) break;
      close(fd);
      ++replaced;
      attempt = -1;
      fd = open_lock_file(path);
      if (fd < 0) return;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) {
      refuse("cannot lock " + path + ": " + std::strerror(errno));
    }
    struct flock holder = {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &holder) != 0) {
      refuse("cannot lock " + path + ": " + std::strerror(errno));
    }
    if (holder.l_type == F_UNLCK && attempt < 3) continue;
    const bool named = holder.l_type != F_UNLCK && holder.l_pid > 0;
    refuse("another orvex run " +
           (named ? "(PID " + std::to_string(holder.l_pid) + ") " : std::string()) +
           "is changing the system partition; nothing was done");
  }
  held_fd = fd;
}
