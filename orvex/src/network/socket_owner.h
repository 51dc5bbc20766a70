#pragma once

// Who serves a connection to this machine: the owner of the socket at the server's end of it,
// as the kernel's socket tables (/proc/net/tcp and tcp6) give it.

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace net {

/// A socket table cannot be read; `what()` names the file and says why.
class SocketTableUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The user ids of the sockets at the server's end of the TCP connection from `local_ip`
/// port `local_port` to `ip` port `port` (addresses in text form, IPv4 or IPv6): the entries,
/// accepted or still waiting to be, whose local end is the service's and whose remote end is
/// ours. Such a socket has the uid of the listener that made it, whichever socket listens
/// there now. Empty when there is none. Throws `SocketTableUnreadable`.
std::vector<uid_t> connection_owners(const std::string& ip, int port, const std::string& local_ip,
                                     int local_port);

/// The same from the text of the tables themselves (`tcp`, `tcp6`: their whole contents).
std::vector<uid_t> connection_owners_in(std::string_view tcp, std::string_view tcp6,
                                        const std::string& ip, int port,
                                        const std::string& local_ip, int local_port);

/// The whole text of the socket table at `path`. Throws `SocketTableUnreadable`.
std::string read_socket_table(const char* path);

}  // namespace net
