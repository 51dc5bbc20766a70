#pragma once

#include <string>
#include <string_view>

namespace net {

/// The value of the charset parameter of a Content-Type header value, unquoted; empty when the
/// header declares none.
std::string charset_of(std::string_view content_type);

/// `bytes` converted from `charset` to UTF-8. Sequences that are invalid in that charset come
/// out as U+FFFD each; an empty or unknown charset is taken as UTF-8. Never fails.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace net
