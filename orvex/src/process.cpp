#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "output.h"

namespace {

/// Gives a closed descriptor `fd` a /dev/null opened the other way round.
void reserve_if_closed(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int opened = open("/dev/null", flags);
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

}  // namespace

void start_process() {
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  reserve_if_closed(STDIN_FILENO, O_WRONLY | O_CLOEXEC);
  reserve_if_closed(STDOUT_FILENO, O_RDONLY | O_CLOEXEC);
  reserve_if_closed(STDERR_FILENO, O_RDONLY | O_CLOEXEC);
  route_stdio_output();
}
