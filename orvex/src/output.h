#pragma once

// Everything orvex writes to the terminal, and the ways a run ends. A text is written whole, in
// one write call where the system takes it at once, straight to the descriptor: nothing waits
// in a buffer, so a line stands before whatever an outside program started afterwards writes.
//
// A run ends in one of five ways, each with one function here:
// - success: `end_process(0)`;
// - a reported failure, the message already said: `fail` (status 1);
// - an error report from an asynchronous operation: `end_with_error_report` ("Error: …", 1);
// - an internal abort, the one path for the unexpected: `internal_abort` (status 101);
// - the user's interrupt or a hang-up, once the machine is put back: `end_by_signal`.

#include <exception>
#include <string>
#include <string_view>

#include "program_interface.h"

// Select Graphic Rendition sequences from which every coloured text is built. They are written
// whether or not the output is a terminal.
inline constexpr std::string_view BOLD = "\x1b[1m";
inline constexpr std::string_view UNDERLINE = "\x1b[4m";
inline constexpr std::string_view RESET = "\x1b[0m";
inline constexpr std::string_view RED = "\x1b[31m";
inline constexpr std::string_view GREEN = "\x1b[32m";
inline constexpr std::string_view YELLOW = "\x1b[33m";
inline constexpr std::string_view BLUE = "\x1b[34m";
inline constexpr std::string_view MAGENTA = "\x1b[35m";
inline constexpr std::string_view CYAN = "\x1b[36m";
inline constexpr std::string_view WHITE = "\x1b[37m";
inline constexpr std::string_view DEFAULT_FG = "\x1b[39m";

enum class Stream { out, err };

/// One message line: where it goes and its text (without the line feed).
struct Line {
  Stream stream;
  std::string text;
};

/// A message line made of `pieces` in the order given, as the message tables list them.
template <typename... Pieces>
Line line(Stream stream, const Pieces&... pieces) {
  Line result{stream, {}};
  (result.text.append(std::string_view(pieces)), ...);
  return result;
}

/// The INFO and FAIL status lines: the label, bold on green or red, two spaces, `message`.
Line info_line(std::string_view message);
Line fail_line(std::string_view message);

/// Writes `text` whole to `stream`. Standard output remembers its first failure: nothing more
/// is written to it after one (a later piece would stand where an earlier one is missing), and
/// `end_process` reports it. Returns false when the text was not written.
bool write_in_one_piece(Stream stream, std::string_view text);

/// Writes `line` and a line feed in one piece; false (errno set) when it was not written.
ORVEX_PROGRAM_API bool write(const Line& line);

void print_info(std::string_view message);
/// The FAIL status line. Does not end the process.
void print_fail(std::string_view message);

/// Flushes and closes standard output and ends the process with `status` at once, without
/// running exit handlers (worker threads of the run time may still be running). If anything
/// written to standard output was lost, "orvex: write error: <reason>" goes to standard error
/// and a status of 0 becomes 1.
[[noreturn]] ORVEX_PROGRAM_API void end_process(int status);

/// Writes `text` (help, about) to standard output in one piece and ends the process, status 0.
[[noreturn]] void end_with_text(std::string_view text);

/// A reported failure: writes `line` (a FAIL status line, or a message on standard error) and
/// ends the process with status 1.
[[noreturn]] ORVEX_PROGRAM_API void fail(const Line& line);

/// An error report: "Error: ", the report with its chain of causes (see `render_error_report`),
/// a line feed on standard error; status 1.
[[noreturn]] void end_with_error_report(const std::exception& report);

/// The one path for unexpected failures: writes `diagnostic`, `detail` and a line feed to
/// standard error and ends the process with status 101. A system partition that the command
/// opened is put back first (`run_before_internal_abort`). Allocates no memory itself, so that
/// it serves after an allocation failed too.
[[noreturn]] ORVEX_PROGRAM_API void internal_abort(std::string_view diagnostic,
                                                   std::string_view detail = {});

/// Ends the process by `signal` as a program without a handler for it would end, so that the
/// parent sees it in the wait status: standard output is flushed and checked as by
/// `end_process`, then the signal is set to its default, unblocked and raised. Before SIGQUIT the
/// core limit is set to 0 and the process made undumpable: the status stays 131, without a core.
[[noreturn]] void end_by_signal(int signal);

/// Thrown by `internal_abort` (after its diagnostic) while aborts are deferred.
struct DeferredAbort {};

/// While `defer` is set, an internal abort writes its diagnostic and throws `DeferredAbort`
/// instead of ending the process: the steps that put the machine back catch it, go on with the
/// next step and end with status 101 after the last.
void defer_internal_aborts(bool defer);

/// `clean_up` runs once before an internal abort writes its diagnostic and ends the process;
/// the commands that open the system partition put it back through it. nullptr for none.
void run_before_internal_abort(void (*clean_up)());

/// Asynchronous operations fail by throwing; a cause is attached with std::throw_with_nested,
/// so that one exception carries the whole chain from the outermost context inwards. Rendered
/// as its own text, then "\n\nCaused by:\n    " and each cause's text.
std::string render_error_report(const std::exception& report);

/// The reason of an exception for a diagnostic: "out of memory" for a failed allocation, else
/// its own text.
std::string_view failure_reason(const std::exception& failure);

/// Makes standard output's stdio stream write through `write_in_one_piece`, so that whatever a
/// library writes there is checked at exit too. Called by `start_process`.
void route_stdio_output();
