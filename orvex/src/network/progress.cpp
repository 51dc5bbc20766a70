// The bar is rendered here rather than by a library: no packaged C++ library draws this
// template language, and the bar needs only a handful of placeholders.
#include "network/progress.h"

#include <unistd.h>

#include <charconv>
#include <utility>
#include <vector>

#include "output.h"

namespace {

// The style words of a bar and their sequences.
constexpr std::pair<std::string_view, std::string_view> STYLE_WORDS[] = {
    {"bold", BOLD},       {"red", RED},   {"green", GREEN}, {"yellow", YELLOW},    {"blue", BLUE},
    {"magenta", MAGENTA}, {"cyan", CYAN}, {"white", WHITE}, {"black", "\x1b[30m"},
};

// Walks the dot-separated words and appends each match's sequence, so "bold.green" gives BOLD
// followed by GREEN. A word not in the table adds nothing, and an empty style gives an empty
// string, which `append_styled` takes as "no colour".
std::string sgr_of(std::string_view style) {
  std::string out;
  while (!style.empty()) {
    const std::size_t dot = style.find('.');
    const std::string_view word = style.substr(0, dot);
    style = dot == std::string_view::npos ? std::string_view{} : style.substr(dot + 1);
    for (const auto& [name, sgr] : STYLE_WORDS) {
      if (word == name) out += sgr;
    }
  }
  return out;
}

// RESET follows only when a sequence was written, so unstyled text stays free of escape codes.
void append_styled(std::string& out, const std::string& sgr, std::string_view text) {
  if (text.empty()) return;
  out += sgr;
  out += text;
  if (!sgr.empty()) out += RESET;
}

std::string render_bar(std::string_view format, std::uint64_t position, std::uint64_t length,
                       ProgressChars chars) {
  // format: WIDTH[.DONE-STYLE][/TODO-STYLE]
  std::size_t width = 20;
  const std::size_t dot = format.find('.');
  const std::string_view width_text = format.substr(0, dot);
  if (!width_text.empty()) {
    // A width counts only if the number uses up the whole text: for "30x" `from_chars` stores 30
    // and stops at the x, so 20 has to be put back.
    const auto [end, ec] =
        std::from_chars(width_text.data(), width_text.data() + width_text.size(), width);
    if (ec != std::errc{} || end != width_text.data() + width_text.size()) width = 20;
  }
  std::string done_style, todo_style;
  if (dot != std::string_view::npos) {
    const std::string_view styles = format.substr(dot + 1);
    const std::size_t slash = styles.find('/');
    done_style = sgr_of(styles.substr(0, slash));
    if (slash != std::string_view::npos) todo_style = sgr_of(styles.substr(slash + 1));
  }

  std::size_t filled = 0;
  bool head = false;
  if (length > 0 && position > 0) {
    const std::uint64_t pos = position < length ? position : length;
    // The product is taken in 128 bits because position times width may not fit in 64.
    filled = static_cast<std::size_t>(static_cast<unsigned __int128>(pos) * width / length);
    head = filled < width;
  }
  std::string done(filled, chars.done);
  if (head) done += chars.head;
  const std::string todo(width - done.size(), chars.todo);

  std::string out;
  append_styled(out, done_style, done);
  append_styled(out, todo_style, todo);
  return out;
}

}  // namespace

// Copies the template from left to right, replacing placeholders as it meets them; a lone closing
// brace is copied as it is.
std::string render_progress(std::string_view text, std::uint64_t position, std::uint64_t length,
                            ProgressChars chars) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Doubled braces stand for one literal brace; this test must come before the placeholder test,
    // which would take "{{" for an opening.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      i += 2;
      continue;
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t close = text.find('}', i);
    // With no closing brace left, the rest of the template is copied unchanged.
    if (close == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    const std::string_view inner = text.substr(i + 1, close - i - 1);
    const std::size_t colon = inner.find(':');
    const std::string_view key = inner.substr(0, colon);
    const std::string_view format =
        colon == std::string_view::npos ? std::string_view{} : inner.substr(colon + 1);
    if (key == "percent") {
      // Clamped so the figure stops at 100, and rounded down, so 199 of 200 shows 99; `pos` below
      // prints the position unclamped.
      const std::uint64_t pos = position < length ? position : length;
      out += std::to_string(length == 0 ? 0
                                        : static_cast<std::uint64_t>(
                                              static_cast<unsigned __int128>(pos) * 100 / length));
    } else if (key == "pos") {
      out += std::to_string(position);
    } else if (key == "len") {
      out += std::to_string(length);
    } else if (key == "bar") {
      out += render_bar(format, position, length, chars);
    } else {
      // An unknown key stays visible, braces and format included.
      out += text.substr(i, close - i + 1);
    }
    i = close + 1;
  }
  return out;
}

ProgressBar::ProgressBar(std::uint64_t length, Stream stream)
    : stream_(stream),
      terminal_(isatty(stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO) == 1),
      length_(length) {}

// Takes effect at the next draw; nothing is redrawn here.
void ProgressBar::set_style(std::string template_text, ProgressChars chars) {
  template_ = std::move(template_text);
  chars_ = chars;
}

void ProgressBar::set_position(std::uint64_t position) {
  position_ = position;
  draw();
}

void ProgressBar::draw() {
  // Away from a terminal a line can't be overwritten, so only the first draw is written.
  if (drawn_ && !terminal_) return;
  std::string line;
  if (terminal_) {
    // Back to the start of the bar's line (one line up once it has been drawn) and clear it.
    if (drawn_) line += "\x1b[1A";
    line += "\r\x1b[2K";
  }
  line += render_progress(template_, position_, length_, chars_);
  write(Line{stream_, std::move(line)});
  drawn_ = true;
}
