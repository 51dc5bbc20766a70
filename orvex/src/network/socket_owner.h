#pragma once

// Who serves at an address of this machine: the owner of the listening socket, as the
// kernel's socket tables (/proc/net/tcp and tcp6) give it.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace net {

/// The user ids of every listening TCP socket that takes connections for `ip` (an IPv4 or
/// IPv6 address in text form) and `port`: bound to that address or to the wildcard of its
/// family (and, for IPv4, to the IPv6 wildcard or the mapped address). Empty when there is
/// none or the tables cannot be read.
std::vector<uid_t> listener_owners(const std::string& ip, int port);

/// The same from the text of the tables themselves (`tcp`, `tcp6`: their whole contents).
std::vector<uid_t> listener_owners_in(std::string_view tcp, std::string_view tcp6,
                                      const std::string& ip, int port);

}  // namespace net
