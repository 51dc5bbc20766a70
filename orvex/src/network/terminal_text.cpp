#include "network/terminal_text.h"

#include "utf8.h"

namespace {

// The escaped form shared by the path messages and service text: C0 and C1 controls and DEL
// as "\n", "\r", "\t", "\0" or "\u{1b}", bytes that are not UTF-8 as "\xff"; with
// `quotes`, also double quotes and backslashes escaped.
std::string escape(std::string_view text, bool quotes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (quotes && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u{";
      if (c >= 0x10) out += HEX[c >> 4];
      out += HEX[c & 0x0F];
      out += '}';
    } else if (c >= 0x80) {
      // Keep whole UTF-8 sequences apart from controls; show stray bytes as escapes.
      const std::size_t length = utf8_sequence_at(text, i);
      if (length != 0) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (c == 0xC2 && next < 0xA0) {
          // U+0080..U+009F are control characters too.
          out += "\\u{";
          out += HEX[next >> 4];
          out += HEX[next & 0x0F];
          out += '}';
          ++i;
          continue;
        }
        out += text.substr(i, length);
        i += length - 1;
      } else {
        out += "\\x";
        out += HEX[c >> 4];
        out += HEX[c & 0x0F];
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string quote_path(std::string_view path) { return '"' + escape(path, true) + '"'; }

std::string escape_controls(std::string_view text) { return escape(text, false); }
