#pragma once

// A one-line progress bar on standard error, drawn from a template such as
// "{percent}% [{bar:40.cyan/blue}] {pos}/{len}". Placeholders:
//   {percent}           whole-number percentage of position to length (rounded down, 0..100)
//   {pos}, {len}        the position and the length as numbers
//   {bar:W.DONE/TODO}   a bar W cells wide; the done part in style DONE, the rest in TODO
// A style is a colour name (black, red, green, yellow, blue, magenta, cyan, white) or "bold",
// joined with dots ("cyan.bold"). "{{" and "}}" stand for literal braces; an unknown
// placeholder is kept as written.

#include <cstdint>
#include <string>
#include <string_view>

#include "output.h"

/// The characters of a bar: done cells, the head cell, cells still to do ("=>-").
struct ProgressChars {
  char done = '=';
  char head = '>';
  char todo = '-';
};

/// Renders `template_text` for `position` of `length` (without a line feed).
std::string render_progress(std::string_view template_text, std::uint64_t position,
                            std::uint64_t length, ProgressChars chars);

class ProgressBar {
 public:
  /// A bar of `length` on `stream`, drawn through the output unit; nothing is drawn until the
  /// position is set.
  explicit ProgressBar(std::uint64_t length, Stream stream = Stream::err);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void set_style(std::string template_text, ProgressChars chars);

  /// Moves the bar and draws it: on a terminal the line is redrawn in place; on anything else
  /// it is written once, as it stands, and later positions are not drawn again.
  void set_position(std::uint64_t position);

 private:
  void draw();

  Stream stream_;
  bool terminal_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
  std::string template_ = "{bar:40} {pos}/{len}";
  ProgressChars chars_;
  bool drawn_ = false;
};
