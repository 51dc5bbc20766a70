#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "interruption.h"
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

/// std::terminate comes when an exception cannot even be raised (no memory is left for it, the
/// C++ run time's emergency reserve included) or leaves a function that may not throw. That is
/// an unexpected failure like any other: an internal abort, not SIGABRT and a core dump.
[[noreturn]] void terminate_as_internal_abort() {
  defer_internal_aborts(false);  // there is no step left to go on with
  if (std::exception_ptr active = std::current_exception()) {
    try {
      std::rethrow_exception(active);
    } catch (const std::exception& failure) {
      internal_abort("orvex: unexpected failure: ", failure_reason(failure));
    } catch (...) {
      internal_abort("orvex: unexpected failure: an exception of unknown type");
    }
  }
  internal_abort(
      "orvex: unexpected failure: the program was stopped without an exception (most likely "
      "no memory was left to raise one)");
}

}  // namespace

void start_process() {
  remember_dispositions_at_start();
  std::set_terminate(terminate_as_internal_abort);
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  reserve_if_closed(STDIN_FILENO, O_WRONLY | O_CLOEXEC);
  reserve_if_closed(STDOUT_FILENO, O_RDONLY | O_CLOEXEC);
  reserve_if_closed(STDERR_FILENO, O_RDONLY | O_CLOEXEC);
  route_stdio_output();
}
