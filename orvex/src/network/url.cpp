// The address preparation here is written out by hand: the system offers no library that
// parses addresses by the URL standard (curl's parser and Boost.URL reject or keep what a
// browser-style parser would clean up), and only the standard's preprocessing and query
// encoding are needed. Percent-encoding of our own pieces is by the table below: Boost.URL
// is not part of the Boost that bookworm ships, and curl_easy_escape keeps only the unreserved
// characters, so it would escape the sub-delimiters that user names and tokens keep today (and
// make them count for more against the length of a request to the backup service).
#include "network/url.h"

#include <array>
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

// A set of bytes that stay as they are when percent-encoded.
using SafeSet = std::array<bool, 256>;

constexpr SafeSet safe_set(std::string_view extra) {
  SafeSet set{};
  for (unsigned char c = '0'; c <= '9'; ++c) set[c] = true;
  for (unsigned char c = 'A'; c <= 'Z'; ++c) set[c] = set[c + ('a' - 'A')] = true;
  for (const char c : std::string_view("-._~")) set[static_cast<unsigned char>(c)] = true;
  for (const char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// What stays as it is: in a path segment the unreserved characters, the sub-delimiters and ":"
// ("@" is escaped: it separates the user name from the token); in a query value the unreserved
// characters and the printable ones that cannot end or split it.
constexpr SafeSet SEGMENT_CHARS = safe_set("!$&'()*+,;=:");
constexpr SafeSet QUERY_VALUE_CHARS = safe_set("!$()*,;:@/");

std::string encode(std::string_view text, const SafeSet& safe) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (safe[c])
      out += ch;
    else
      append_escaped(out, c);
  }
  return out;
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

std::string encode_path_segment(std::string_view text) { return encode(text, SEGMENT_CHARS); }

std::string encode_query_value(std::string_view text) { return encode(text, QUERY_VALUE_CHARS); }

}  // namespace net
