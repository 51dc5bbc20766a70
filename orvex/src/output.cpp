#include "output.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool internal_aborts_deferred = false;
void (*before_internal_abort)() = nullptr;

/// errno of the first write to standard output that failed, 0 while none has.
int standard_output_error = 0;

void remember_output_error(int error) {
  // The first error stays, as later ones are often its consequences. A 0 is stored as EIO, because
  // 0 here means that nothing has failed.
  if (standard_output_error == 0) standard_output_error = error != 0 ? error : EIO;
}

bool write_standard_output(std::string_view text) {
  // A write may take only part: of 10 bytes with 6 taken, the next pass sends the other 4. After
  // an earlier failure the loop is skipped, even for new text.
  while (standard_output_error == 0 && !text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      remember_output_error(written < 0 ? errno : EIO);
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (standard_output_error == 0) return true;
  // A refused call made no system call of its own, so errno is set again from the remembered
  // failure.
  errno = standard_output_error;
  return false;
}

// Unlike standard output, a failure here is not remembered, and the next call tries again.
bool write_standard_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

/// A diagnostic line on standard error without allocating: the pieces and a line feed.
void write_diagnostic(std::string_view first, std::string_view second = {}) {
  // iovec has no const pointer, but writev only reads the pieces, so the casts change nothing.
  iovec pieces[] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()},
                    {const_cast<char*>("\n"), 1}};
  ssize_t ignored = writev(STDERR_FILENO, pieces, 3);
  (void)ignored;  // nowhere left to tell of a failure
}

Line status_line(std::string_view label_background, std::string_view label,
                 std::string_view message) {
  // The first RESET ends the label's colours before the message; the last one ends any style the
  // message itself switched on.
  return line(Stream::out, BOLD, label_background, label, RESET, "  ", message, RESET);
}

ssize_t stdio_write(void*, const char* data, std::size_t size) {
  if (!write_standard_output({data, size})) return -1;
  return static_cast<ssize_t>(size);
}

int stdio_close(void*) {
  // On Linux an interrupted close has already released the descriptor, so EINTR is not counted as
  // lost output.
  if (close(STDOUT_FILENO) != 0 && errno != EINTR) {
    remember_output_error(errno);
    return -1;
  }
  return 0;
}

void append_causes(const std::exception& e, std::string& out) {
  try {
    // Does nothing when no cause is nested, which ends the recursion. "outer" with the cause
    // "inner" renders as "outer\n\nCaused by:\n    inner".
    std::rethrow_if_nested(e);
  } catch (const std::exception& cause) {
    out += "\n\nCaused by:\n    ";
    out += cause.what();
    append_causes(cause, out);
  } catch (...) {
    out += "\n\nCaused by:\n    unknown error";
  }
}

}  // namespace

Line info_line(std::string_view message) { return status_line("\x1b[42m", "   INFO   ", message); }

Line fail_line(std::string_view message) { return status_line("\x1b[41m", "   FAIL   ", message); }

bool write_in_one_piece(Stream stream, std::string_view text) {
  if (stream == Stream::err) return write_standard_error(text);
  std::fflush(stdout);  // whatever a library left in stdio's buffer comes first
  return write_standard_output(text);
}

bool write(const Line& line) {
  std::string text;
  text.reserve(line.text.size() + 1);
  text += line.text;
  text += '\n';
  return write_in_one_piece(line.stream, text);
}

void print_info(std::string_view message) { write(info_line(message)); }

void print_fail(std::string_view message) { write(fail_line(message)); }

namespace {

/// Flushes and closes standard output; false (with the diagnostic written) when anything
/// written to it was lost.
bool close_standard_output() {
  if (std::fflush(stdout) != 0) remember_output_error(errno);
  // Catches a failure from an earlier flush. It passes 0, so EIO is recorded only if no exact
  // reason is known yet.
  if (std::ferror(stdout)) remember_output_error(0);
  if (std::fclose(stdout) != 0) remember_output_error(errno);
  // _Exit does not flush stdio, so the other open streams are flushed here.
  std::fflush(nullptr);
  if (standard_output_error == 0) return true;
  write_diagnostic("orvex: write error: ", std::strerror(standard_output_error));
  return false;
}

}  // namespace

void end_process(int status) {
  if (!close_standard_output() && status == 0) status = 1;
  std::_Exit(status);
}

void end_by_signal(int signal) {
  close_standard_output();
  if (signal == SIGQUIT) {
    // Ended by the user's quit key, not by a fault: no core of a root process in whatever
    // directory it ran in (nor for a core_pattern that pipes to a program).
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0);
  }
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached: each of these signals ends a process by default
}

void defer_internal_aborts(bool defer) { internal_aborts_deferred = defer; }

void run_before_internal_abort(void (*clean_up)()) { before_internal_abort = clean_up; }

void end_with_text(std::string_view text) {
  write_in_one_piece(Stream::out, text);
  end_process(0);
}

void fail(const Line& line) {
  write(line);
  end_process(1);
}

void end_with_error_report(const std::exception& report) {
  write_in_one_piece(Stream::err, "Error: " + render_error_report(report) + "\n");
  end_process(1);
}

void internal_abort(std::string_view diagnostic, std::string_view detail) {
  std::fflush(stdout);
  if (internal_aborts_deferred) {
    write_diagnostic(diagnostic, detail);
    throw DeferredAbort{};
  }
  if (void (*clean_up)() = before_internal_abort) {
    // Cleared before the call, so an internal abort inside the clean-up does not start it again.
    before_internal_abort = nullptr;
    clean_up();
  }
  write_diagnostic(diagnostic, detail);
  end_process(101);
}

std::string render_error_report(const std::exception& report) {
  std::string out = report.what();
  append_causes(report, out);
  return out;
}

std::string_view failure_reason(const std::exception& failure) {
  // The returned view may point into the exception's own text, so use it while the exception
  // lives.
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "out of memory";
  return failure.what();
}

void route_stdio_output() {
  // glibc documents stdout as an ordinary variable that a program may set. The stream is
  // buffered as stdio buffers a standard output: by lines on a terminal, else fully.
  if (std::FILE* stream = fopencookie(nullptr, "w", {nullptr, stdio_write, nullptr, stdio_close})) {
    // Text already buffered in the old stream goes out before the switch, which keeps the order.
    // If no stream could be made, stdout stays as it was.
    std::fflush(stdout);
    setvbuf(stream, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    stdout = stream;
  }
}
