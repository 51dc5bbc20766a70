#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

/// Writes the INFO status line with `message` to standard output and flushes it, so that it
/// stands before anything an outside program started afterwards writes.
void print_info(std::string_view message);
/// Like `print_info`, with the red FAIL label. Does not end the process.
void print_fail(std::string_view message);

/// Writes `text` to standard output in one write call where the system takes it at once
/// (stdio would cut a long text at its buffer size on a terminal); flushes stdio first. A
/// failure is reported at exit (`end_process`).
void write_in_one_piece(std::string_view text);

/// A size in units of 1024 bytes as "0 B", "5.0 kB" or "1.5 MB" text; negative sizes give "0 kB".
std::string format_size(std::int64_t size);

/// `path` itself when it begins with "/", else the working directory joined with `path`.
/// An unavailable working directory is an internal abort.
std::string make_absolute_path(const std::string& path);
