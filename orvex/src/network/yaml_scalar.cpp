// YAML scalars are written here rather than through yaml-cpp's emitter: that emitter marks every
// literal block with plain chomping (a text without a final line break then reads back with
// one), cannot write a literal block whose first line starts with a space, and writes texts
// such as 123 unquoted, so they would read back as numbers elsewhere.
#include "network/yaml_scalar.h"

#include <cctype>
#include <regex>

#include "utf8.h"

namespace {

// Texts that a YAML 1.1 or 1.2 reader resolves to null, a boolean, a number or another
// special value when written plain.
const std::regex& special_plain_scalar() {
  static const std::regex re(
      "~|null|Null|NULL"
      "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?(0b[01_]+|0[0-7_]+|0|[1-9][0-9_]*|0x[0-9a-fA-F_]+|[1-9][0-9_]*(:[0-5]?[0-9])+)"
      "|[-+]?([0-9][0-9_]*)?\\.[0-9._]*([eE][-+]?[0-9]+)?"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*"
      "|[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?"
      "|0o[0-7]+|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|=|<<",
      std::regex::optimize);
  return re;
}

// Code points that YAML does not allow to stand as themselves, or that some readers take as
// line breaks: C0 controls other than tab and line feed, DEL, C1 controls, U+2028, U+2029,
// U+FEFF, U+FFFE and U+FFFF.
bool needs_escape_at(std::string_view text, std::size_t i, std::size_t* length) {
  const auto c = static_cast<unsigned char>(text[i]);
  *length = 1;
  if (c < 0x80) return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
  // The text is valid UTF-8 (checked by the caller); a stray byte would count as one.
  *length = utf8_sequence_at(text, i);
  if (*length == 0) *length = 1;
  const std::string_view seq = text.substr(i, *length);
  if (c == 0xC2) return static_cast<unsigned char>(seq[1]) < 0xA0;
  return seq == "\xE2\x80\xA8" || seq == "\xE2\x80\xA9" || seq == "\xEF\xBB\xBF" ||
         seq == "\xEF\xBF\xBE" || seq == "\xEF\xBF\xBF";
}

bool only_printable(std::string_view text, bool allow_line_feed) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    if (needs_escape_at(text, i, &length)) return false;
    if (text[i] == '\n' && !allow_line_feed) return false;
    i += length;
  }
  return true;
}

bool plain_allowed(std::string_view text) {
  if (text.empty() || !only_printable(text, false)) return false;
  if (text.find('\t') != std::string_view::npos) return false;
  if (text.front() == ' ' || text.back() == ' ' || text.back() == ':') return false;
  const char first = text.front();
  if (std::string_view("?:,[]{}#&*!|>'\"%@`").find(first) != std::string_view::npos) return false;
  if (first == '-' && (text.size() == 1 || !std::isalnum(static_cast<unsigned char>(text[1]))))
    return false;
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos)
    return false;
  // std::regex matches recursively, one stack frame per character: a long run of digits from a
  // service would overflow the stack. Every special form longer than a few characters is made
  // of the characters below only, so a long text of them is simply quoted.
  if (text.size() > 32)
    return text.find_first_not_of("0123456789abcdefABCDEFxob_.:+-") != std::string_view::npos;
  return !std::regex_match(text.begin(), text.end(), special_plain_scalar());
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string double_quoted(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const bool escape = needs_escape_at(text, i, &length);
    const auto c = static_cast<unsigned char>(text[i]);
    if (!escape) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        out += text.substr(i, length);
      }
    } else if (length == 1 || c == 0xC2) {
      const unsigned code = length == 1 ? c : static_cast<unsigned char>(text[i + 1]);
      out += "\\x";
      out += HEX[code >> 4];
      out += HEX[code & 0x0F];
    } else {
      const std::string_view seq = text.substr(i, length);
      out += seq == "\xE2\x80\xA8"   ? "\\L"
             : seq == "\xE2\x80\xA9" ? "\\P"
             : seq == "\xEF\xBB\xBF" ? "\\uFEFF"
             : seq == "\xEF\xBF\xBE" ? "\\uFFFE"
                                     : "\\uFFFF";
    }
    i += length;
  }
  out += '"';
  return out;
}

// A literal block after "key: ": header line, then each line indented by two spaces.
std::string literal_block(std::string_view text) {
  std::size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
  std::string out = "|";
  if (text.front() == ' ' || text.front() == '\n') out += '2';
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  std::string_view rest = text;
  if (trailing > 0) rest.remove_suffix(1);  // the last line feed ends the last line
  while (true) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    out += '\n';
    if (!line.empty()) {
      out += "  ";
      out += line;
    }
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return out;
}

}  // namespace

std::string yaml_scalar(std::string_view text, bool force_double_quotes) {
  if (force_double_quotes) return double_quoted(text);
  if (text.find('\n') != std::string_view::npos)
    return only_printable(text, true) ? literal_block(text) : double_quoted(text);
  if (plain_allowed(text)) return std::string(text);
  if (only_printable(text, false)) return single_quoted(text);
  return double_quoted(text);
}
