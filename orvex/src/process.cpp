#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

/// errno of the first write to standard output that failed, 0 while none has.
int standard_output_error = 0;

void remember_output_error(int error) {
  if (standard_output_error == 0) standard_output_error = error != 0 ? error : EIO;
}

ssize_t write_standard_output(void*, const char* data, std::size_t size) {
  if (!write_to_standard_output({data, size})) return -1;
  return static_cast<ssize_t>(size);
}

int close_standard_output(void*) {
  if (close(STDOUT_FILENO) != 0 && errno != EINTR) {
    remember_output_error(errno);
    return -1;
  }
  return 0;
}

/// Gives a closed descriptor `fd` a /dev/null opened the other way round.
void reserve_if_closed(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int opened = open("/dev/null", flags);
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

void write_to_standard_error(std::string_view first, std::string_view second = {},
                             std::string_view third = {}) {
  iovec pieces[] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()},
                    {const_cast<char*>(third.data()), third.size()},
                    {const_cast<char*>("\n"), 1}};
  ssize_t ignored = writev(STDERR_FILENO, pieces, 4);
  (void)ignored;  // nowhere left to tell of a failure
}

}  // namespace

bool write_to_standard_output(std::string_view text) {
  while (standard_output_error == 0 && !text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      remember_output_error(written < 0 ? errno : EIO);
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (standard_output_error == 0) return true;
  errno = standard_output_error;
  return false;
}

void start_process() {
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  reserve_if_closed(STDIN_FILENO, O_WRONLY | O_CLOEXEC);
  reserve_if_closed(STDOUT_FILENO, O_RDONLY | O_CLOEXEC);
  reserve_if_closed(STDERR_FILENO, O_RDONLY | O_CLOEXEC);
  // glibc documents stdout as an ordinary variable that a program may set. The stream is
  // buffered as stdio buffers a standard output: by lines on a terminal, else fully.
  if (std::FILE* stream = fopencookie(
          nullptr, "w", {nullptr, write_standard_output, nullptr, close_standard_output})) {
    std::fflush(stdout);
    setvbuf(stream, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    stdout = stream;
  }
}

void end_process(int status) {
  if (std::fflush(stdout) != 0) remember_output_error(errno);
  if (std::ferror(stdout)) remember_output_error(0);
  if (std::fclose(stdout) != 0) remember_output_error(errno);
  std::fflush(nullptr);
  if (standard_output_error != 0) {
    write_to_standard_error("orvex: write error: ", std::strerror(standard_output_error));
    if (status == 0) status = 1;
  }
  std::_Exit(status);
}

void internal_abort(std::string_view diagnostic) {
  std::fflush(stdout);
  write_to_standard_error(diagnostic);
  end_process(101);
}

std::string_view failure_reason(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "out of memory";
  return failure.what();
}
