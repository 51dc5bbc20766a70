#pragma once

#include <string>
#include <string_view>

namespace net {

/// Prepares an address made by appending outside text to a base address for the HTTP client,
/// the way a URL-standard parser reads it: leading and trailing C0 controls and spaces are
/// stripped, tabs and line breaks removed everywhere, the query percent-encoded, and a
/// fragment (never sent) dropped. Bytes already percent-encoded are left as they are.
std::string prepare_url(std::string_view address);

/// `text` percent-encoded for use as one path segment: "/", "?", "#", "%", "@" and everything
/// outside the printable ASCII range are escaped, unreserved characters and the remaining
/// sub-delimiters are kept, so plain names keep their bytes.
std::string encode_path_segment(std::string_view text);

/// `text` percent-encoded for use as a query value: "&", "=", "+", "#", "%" and everything that
/// is not an unreserved or harmless printable character are escaped.
std::string encode_query_value(std::string_view text);

}  // namespace net
