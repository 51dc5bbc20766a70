// The URL handling here is written out by hand: the system offers no library that parses
// addresses by the URL standard (curl's parser rejects or keeps what a browser-style parser
// would clean up), and only the standard's preprocessing and query encoding are needed.
#include "net/url.h"

#include <cstdint>

namespace net {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += HEX[c >> 4];
  out += HEX[c & 0x0F];
}

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_tab_or_newline(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The query percent-encode set of special schemes (http, https): C0 controls, space, '"',
// '#', '<', '>', '\'' and every byte above '~'.
bool in_special_query_set(unsigned char c) {
  return c < 0x21 || c > 0x7E || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string prepare_url(std::string_view address) {
  while (!address.empty() && is_c0_or_space(static_cast<unsigned char>(address.front())))
    address.remove_prefix(1);
  while (!address.empty() && is_c0_or_space(static_cast<unsigned char>(address.back())))
    address.remove_suffix(1);

  std::string cleaned;
  cleaned.reserve(address.size());
  for (const char ch : address)
    if (!is_tab_or_newline(static_cast<unsigned char>(ch))) cleaned += ch;

  const std::size_t hash = cleaned.find('#');
  if (hash != std::string::npos) cleaned.resize(hash);
  const std::size_t question = cleaned.find('?');
  if (question == std::string::npos) return cleaned;

  std::string out = cleaned.substr(0, question + 1);
  for (std::size_t i = question + 1; i < cleaned.size(); ++i) {
    const auto c = static_cast<unsigned char>(cleaned[i]);
    if (in_special_query_set(c))
      append_escaped(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string encode_path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = is_unreserved(c) || c == '!' || c == '$' || c == '&' || c == '\'' ||
                      c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
                      c == '=' || c == ':';
    if (keep)
      out += ch;
    else
      append_escaped(out, c);
  }
  return out;
}

std::string encode_query_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = is_unreserved(c) || c == '!' || c == '$' || c == '(' || c == ')' ||
                      c == '*' || c == ',' || c == ';' || c == ':' || c == '@' || c == '/';
    if (keep)
      out += ch;
    else
      append_escaped(out, c);
  }
  return out;
}

}  // namespace net
