/*
 * Turns the bytes of an answer's body into UTF-8 through iconv. `charset_of` takes the charset
 * label out of a content type, and `decode_to_utf8` converts by that label, with U+FFFD where the
 * input is invalid. A label that iconv does not know is treated as UTF-8. UTF-8 input passes
 * through iconv as well, so that its invalid sequences are replaced too.
 */
#include "network/charset.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstddef>

namespace net {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An empty label, as `charset_of` gives when no charset is named, counts as UTF-8.
bool is_utf8_label(std::string_view charset) {
  const std::string l = lower(charset);
  return l.empty() || l == "utf-8" || l == "utf8" || l == "unicode-1-1-utf-8";
}

// How many input bytes to skip over an invalid sequence, so that wide encodings stay aligned.
std::size_t unit_of(std::string_view charset) {
  const std::string l = lower(charset);
  if (l.starts_with("utf-16") || l.starts_with("ucs-2")) return 2;
  if (l.starts_with("utf-32") || l.starts_with("ucs-4")) return 4;
  return 1;
}

class Converter {
 public:
  explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// iconv moves `in` and `in_left` past what it converted even when it fails, so each round keeps
// the good text before a bad sequence and resumes from there.
std::string convert(iconv_t cd, std::string_view bytes, std::size_t unit) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2 + 16);
  char chunk[16384];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* o = chunk;
    std::size_t o_left = sizeof chunk;
    const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(chunk, static_cast<std::size_t>(o - chunk));
    if (r != static_cast<std::size_t>(-1)) break;
    // A full chunk is no fault of the input: its text is already in `out`, so the loop goes on
    // with the chunk emptied.
    if (errno == E2BIG) continue;
    out += REPLACEMENT;
    if (errno == EINVAL) break;  // truncated sequence at the end of the body
    // A stray 0xFF in UTF-8 costs one byte, a bad unit in UTF-16 two; the bound keeps `in_left`
    // from wrapping below zero.
    const std::size_t skip = unit < in_left ? unit : in_left;
    in += skip;
    in_left -= skip;
  }
  // Let stateful encodings return to their initial shift state.
  char* o = chunk;
  std::size_t o_left = sizeof chunk;
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(chunk, static_cast<std::size_t>(o - chunk));
  return out;
}

}  // namespace

// Walks the parameters from one ';' to the next and returns the first charset value without its
// quotes, or an empty string.
std::string charset_of(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = content_type.substr(semi + 1);
    const std::size_t eq = rest.find('=');
    const std::size_t next_semi = rest.find(';');
    if (eq == std::string_view::npos) return {};
    if (next_semi != std::string_view::npos && next_semi < eq) {
      semi = semi + 1 + next_semi;  // a parameter without a value
      continue;
    }
    const std::string name = lower(trim(rest.substr(0, eq)));
    std::string_view value = rest.substr(eq + 1);
    std::string text;
    std::size_t consumed = 0;
    value = value.substr(value.find_first_not_of(" \t") == std::string_view::npos
                             ? value.size()
                             : value.find_first_not_of(" \t"));
    if (!value.empty() && value.front() == '"') {
      std::size_t i = 1;
      for (; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text += value[i];
      }
      consumed = i < value.size() ? i + 1 : i;
    } else {
      consumed = value.find(';');
      if (consumed == std::string_view::npos) consumed = value.size();
      text = std::string(trim(value.substr(0, consumed)));
    }
    if (name == "charset") return text;
    // In `text/html; a="x;y"; charset=utf-8` the search starts behind the closing quote, so the
    // ';' inside is passed over: `value` begins at index 13 and `after` is 5, which makes `semi`
    // 18.
    const std::size_t after = value.find(';', consumed);
    if (after == std::string_view::npos) return {};
    semi = static_cast<std::size_t>(value.data() + after - content_type.data());
  }
  return {};
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
  // The copy is null-terminated, as iconv_open needs; a view does not promise that.
  const std::string label(trim(charset));
  if (!is_utf8_label(label)) {
    Converter cd(label.c_str());
    if (cd.ok()) return convert(cd.get(), bytes, unit_of(label));
  }
  // UTF-8, declared or by default: a byte order mark is no part of the text.
  if (bytes.starts_with(UTF8_BOM)) bytes.remove_prefix(UTF8_BOM.size());
  Converter cd("UTF-8");
  return convert(cd.get(), bytes, 1);
}

}  // namespace net
