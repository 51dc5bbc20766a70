#pragma once

// Who serves a connection to this machine: the socket at the server's end of it, as the
// kernel's socket tables (/proc/net/tcp and tcp6) give it, and the processes that hold that
// socket, as their descriptor tables (/proc/PID/fd) give them.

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

/// The socket at the server's end of a connection. Until a process has accepted it, it has no
/// inode (0) and shows the uid of the listener that made it; once accepted, the inode of the
/// accepted socket and the uid of the process that accepted it.
struct ServerEnd {
  uid_t uid = 0;
  unsigned long inode = 0;
  bool accepted() const { return inode != 0; }
  bool operator==(const ServerEnd&) const = default;
};

/// The sockets at the server's end of the TCP connection from `local_ip` port `local_port` to
/// `ip` port `port` (addresses in text form, IPv4 or IPv6): the entries, accepted or still
/// waiting to be, whose local end is the service's and whose remote end is ours. Empty when
/// there is none. Throws `SocketTableUnreadable`.
std::vector<ServerEnd> server_ends(const std::string& ip, int port, const std::string& local_ip,
                                   int local_port);

/// The same from the text of the tables themselves (`tcp`, `tcp6`: their whole contents).
std::vector<ServerEnd> server_ends_in(std::string_view tcp, std::string_view tcp6,
                                      const std::string& ip, int port, const std::string& local_ip,
                                      int local_port);

/// The whole text of the socket table at `path`. Throws `SocketTableUnreadable`.
std::string read_socket_table(const char* path);

/// A process that holds a socket: its id and its user ids (real, effective, saved, file
/// system).
struct SocketHolder {
  pid_t pid = 0;
  std::vector<uid_t> uids;
};

struct SocketHolders {
  std::vector<SocketHolder> found;
  /// Some process's descriptors could not be looked at (another user's, for anyone but root):
  /// it may hold the socket too.
  bool hidden = false;
};

/// Every process below `proc` (the process file system) that holds one of the sockets with
/// these inodes.
SocketHolders socket_holders(const std::vector<unsigned long>& inodes,
                             const std::string& proc = "/proc");

}  // namespace net
