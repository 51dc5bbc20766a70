#pragma once

#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "network/credentials.h"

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

/// Whether a service whose socket belongs to `owner` may receive the credentials: root, the
/// user who runs orvex (real or effective id), or one named in `trusted_users`.
bool trusted_service_owner(uid_t owner, std::string_view trusted_users);

/// Empty when the backup service at `ip` port `port`, reached from `local_ip` port
/// `local_port`, may receive the credentials, else the message that refuses it: the process
/// that accepted the connection and every process that holds its socket must be trusted.
/// Waits about a second for the service to accept the connection. Throws
/// `net::SocketTableUnreadable`.
std::string backup_service_refusal(const std::string& ip, int port, const std::string& local_ip,
                                   int local_port);

/// Empty when every socket in `owners` (the owners of the sockets at the service's end of the
/// connection) is trusted, else the message that refuses the service.
std::string backup_service_refusal(const std::vector<uid_t>& owners);

/// The path segment that identifies the user: user name, "@", token, each percent-encoded.
std::string user_segment(const Credentials& credentials);

/// The whole-number percentage for the warning: `used` of `max`, rounded up; 0 when `max` is 0.
/// Up to 100 times `used`, so it needs more than 64 bits.
unsigned __int128 usage_percent(std::uint64_t used, std::uint64_t max);

}  // namespace backup
