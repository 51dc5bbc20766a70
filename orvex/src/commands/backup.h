#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "credentials.h"

namespace backup {

/// The bar of `status`: sizes first filled in by the program, the rest by the renderer.
inline constexpr std::string_view USAGE_TEMPLATE =
    "{percent}% [{bar:40.cyan/blue}] {used}/{max} - {left} left";
/// Above this share of the quota (strictly) `status` warns.
inline constexpr int QUOTA_WARNING_PERCENT = 85;

/// The "backup" command with its subcommands; its failures end the process themselves.
boost::asio::awaitable<void> main();

/// Uploads the file named by the word after "add".
boost::asio::awaitable<void> add(Credentials credentials);

/// Shows the storage quota as a bar, with a warning above `QUOTA_WARNING_PERCENT`.
boost::asio::awaitable<void> status(Credentials credentials);

/// The path segment that identifies the user: user name, "@", token, each percent-encoded.
std::string user_segment(const Credentials& credentials);

/// The whole-number percentage for the warning: `used` of `max`, rounded up; 0 when `max` is 0.
/// Up to 100 times `used`, so it needs more than 64 bits.
unsigned __int128 usage_percent(std::uint64_t used, std::uint64_t max);

}  // namespace backup
