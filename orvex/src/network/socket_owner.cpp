#include "network/socket_owner.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

namespace net {

namespace {

// A table line: "sl local_address rem_address st ... uid timeout inode ...", each address as
// hexadecimal 32-bit words in the kernel's own byte order, then ":" and the port in
// hexadecimal.
struct Entry {
  std::string local, remote;  // the words' hexadecimal text
  int local_port = -1, remote_port = -1;
  long state = -1;
  uid_t uid = 0;
  unsigned long inode = 0;
};

constexpr long ESTABLISHED = 0x01;
// Not yet acknowledged by the server's kernel; shown with the listener's uid.
constexpr long SYN_RECV = 0x03;

bool split_end(const std::string& text, std::string& address, int& port) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  address = text.substr(0, colon);
  port = static_cast<int>(std::strtol(text.c_str() + colon + 1, nullptr, 16));
  return true;
}

bool parse_entry(const std::string& line, Entry& entry) {
  std::istringstream in(line);
  std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
  if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode))
    return false;
  if (slot.empty() || slot.back() != ':') return false;
  if (!split_end(local, entry.local, entry.local_port) ||
      !split_end(remote, entry.remote, entry.remote_port))
    return false;
  entry.state = std::strtol(state.c_str(), nullptr, 16);
  entry.uid = static_cast<uid_t>(std::strtoul(uid.c_str(), nullptr, 10));
  entry.inode = std::strtoul(inode.c_str(), nullptr, 10);
  return true;
}

// The table's text for an address: each 32-bit word of it as the kernel prints it.
std::string table_text(const void* address, std::size_t words) {
  std::string text;
  const auto* word = static_cast<const std::uint32_t*>(address);
  char piece[9];
  for (std::size_t i = 0; i < words; ++i) {
    std::snprintf(piece, sizeof piece, "%08X", word[i]);
    text += piece;
  }
  return text;
}

in6_addr mapped(const in_addr& a4) {
  in6_addr a6{};
  a6.s6_addr[10] = a6.s6_addr[11] = 0xff;
  std::memcpy(&a6.s6_addr[12], &a4, 4);
  return a6;
}

// The two ends of the connection as one table shows them.
struct Ends {
  std::string service, local;
  bool wanted = false;
};

void collect(std::string_view table, const Ends& ends, int port, int local_port,
             std::vector<ServerEnd>& found) {
  if (!ends.wanted) return;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    Entry entry;
    // Only a live socket's uid is its maker's: the kernel shows a closed connection's
    // remains (TIME_WAIT) as root's.
    if (!parse_entry(line, entry) || (entry.state != ESTABLISHED && entry.state != SYN_RECV))
      continue;
    if (entry.local == ends.service && entry.local_port == port && entry.remote == ends.local &&
        entry.remote_port == local_port)
      found.push_back(ServerEnd{entry.uid, entry.inode});
  }
}

std::string read_table(const char* path, bool may_be_missing) {
  const auto unreadable = [path](int error) {
    return SocketTableUnreadable(std::string("cannot read ") + path + ": " + std::strerror(error));
  };
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (may_be_missing && errno == ENOENT) return {};
    throw unreadable(errno);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      throw unreadable(error);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

std::vector<ServerEnd> server_ends_in(std::string_view tcp, std::string_view tcp6,
                                      const std::string& ip, int port, const std::string& local_ip,
                                      int local_port) {
  Ends v4, v6;
  in_addr s4{}, l4{};
  in6_addr s6{}, l6{};
  bool ipv4 =
      inet_pton(AF_INET, ip.c_str(), &s4) == 1 && inet_pton(AF_INET, local_ip.c_str(), &l4) == 1;
  if (!ipv4 && inet_pton(AF_INET6, ip.c_str(), &s6) == 1 &&
      inet_pton(AF_INET6, local_ip.c_str(), &l6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&s6) && IN6_IS_ADDR_V4MAPPED(&l6)) {
      // An IPv6 socket's IPv4 connection: the server's end may be either family's.
      std::memcpy(&s4, &s6.s6_addr[12], 4);
      std::memcpy(&l4, &l6.s6_addr[12], 4);
      ipv4 = true;
    } else {
      v6 = {table_text(&s6, 4), table_text(&l6, 4), true};
    }
  }
  if (ipv4) {
    // Taken by an IPv4 socket, or by an IPv6 one that also takes IPv4 (mapped addresses).
    const in6_addr ms = mapped(s4), ml = mapped(l4);
    v4 = {table_text(&s4, 1), table_text(&l4, 1), true};
    v6 = {table_text(&ms, 4), table_text(&ml, 4), true};
  }
  std::vector<ServerEnd> found;
  collect(tcp, v4, port, local_port, found);
  collect(tcp6, v6, port, local_port, found);
  return found;
}

std::string read_socket_table(const char* path) { return read_table(path, false); }

std::vector<ServerEnd> server_ends(const std::string& ip, int port, const std::string& local_ip,
                                   int local_port) {
  // A kernel without IPv6 has no tcp6, and no socket that it would list.
  return server_ends_in(read_table("/proc/net/tcp", false), read_table("/proc/net/tcp6", true), ip,
                        port, local_ip, local_port);
}

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool is_number(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// The "Uid:" line of a process's status: real, effective, saved and file-system user id.
// Empty when the process has gone meanwhile.
std::vector<uid_t> user_ids(const std::string& status_path) {
  std::string text;
  try {
    text = read_table(status_path.c_str(), false);
  } catch (const SocketTableUnreadable&) {
    return {};
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    std::vector<uid_t> uids;
    unsigned long uid = 0;
    while (fields >> uid) uids.push_back(static_cast<uid_t>(uid));
    return uids;
  }
  return {};
}

}  // namespace

SocketHolders socket_holders(const std::vector<unsigned long>& inodes, const std::string& proc) {
  std::set<std::string> wanted;
  for (const unsigned long inode : inodes) wanted.insert("socket:[" + std::to_string(inode) + "]");
  SocketHolders holders;
  const Dir processes(opendir(proc.c_str()));
  if (!processes) {
    holders.hidden = true;
    return holders;
  }
  while (const dirent* process = readdir(processes.get())) {
    if (!is_number(process->d_name)) continue;
    const std::string base = proc + "/" + process->d_name;
    const Dir descriptors(opendir((base + "/fd").c_str()));
    if (!descriptors) {
      // Gone meanwhile (ENOENT) is no process; one that may not be looked into might hold it.
      if (errno == EACCES || errno == EPERM) holders.hidden = true;
      continue;
    }
    bool holds = false;
    // "socket:[N]" is far shorter; a target that fills the buffer is something else.
    char target[64];
    while (const dirent* descriptor = readdir(descriptors.get())) {
      if (!is_number(descriptor->d_name)) continue;
      const std::string link = base + "/fd/" + descriptor->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) continue;
      if (wanted.contains(std::string(target, static_cast<std::size_t>(n)))) {
        holds = true;
        break;
      }
    }
    if (!holds) continue;
    std::vector<uid_t> uids = user_ids(base + "/status");
    if (uids.empty()) continue;  // it has ended
    holders.found.push_back(
        SocketHolder{static_cast<pid_t>(std::strtol(process->d_name, nullptr, 10)), uids});
  }
  return holders;
}

}  // namespace net
