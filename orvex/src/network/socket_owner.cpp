#include "network/socket_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace net {

namespace {

// A table line: "sl local_address rem_address st ... uid ...", local_address as hexadecimal
// 32-bit words in the kernel's own byte order, then ":" and the port in hexadecimal.
struct Entry {
  std::string address;  // the words' hexadecimal text
  int port = -1;
  bool listening = false;
  uid_t uid = 0;
};

bool parse_entry(const std::string& line, Entry& entry) {
  std::istringstream in(line);
  std::string slot, local, remote, state, queues, timer, retransmits, uid;
  if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
    return false;
  const std::size_t colon = local.find(':');
  if (colon == std::string::npos || slot.empty() || slot.back() != ':') return false;
  entry.address = local.substr(0, colon);
  entry.port = static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16));
  entry.listening = state == "0A";
  entry.uid = static_cast<uid_t>(std::strtoul(uid.c_str(), nullptr, 10));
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

void collect(std::string_view table, const std::vector<std::string>& addresses, int port,
             std::vector<uid_t>& owners) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    Entry entry;
    if (!parse_entry(line, entry) || !entry.listening || entry.port != port) continue;
    for (const std::string& address : addresses)
      if (entry.address == address) owners.push_back(entry.uid);
  }
}

std::string read_table(const char* path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::vector<uid_t> listener_owners_in(std::string_view tcp, std::string_view tcp6,
                                      const std::string& ip, int port) {
  std::vector<std::string> v4, v6;
  in_addr a4{};
  in6_addr a6{};
  const in6_addr any6 = IN6ADDR_ANY_INIT;
  if (inet_pton(AF_INET, ip.c_str(), &a4) == 1) {
    const in_addr any4{INADDR_ANY};
    in6_addr mapped{};
    mapped.s6_addr[10] = mapped.s6_addr[11] = 0xff;
    std::memcpy(&mapped.s6_addr[12], &a4, 4);
    v4 = {table_text(&a4, 1), table_text(&any4, 1)};
    v6 = {table_text(&mapped, 4), table_text(&any6, 4)};
  } else if (inet_pton(AF_INET6, ip.c_str(), &a6) == 1) {
    v6 = {table_text(&a6, 4), table_text(&any6, 4)};
  }
  std::vector<uid_t> owners;
  collect(tcp, v4, port, owners);
  collect(tcp6, v6, port, owners);
  return owners;
}

std::vector<uid_t> listener_owners(const std::string& ip, int port) {
  return listener_owners_in(read_table("/proc/net/tcp"), read_table("/proc/net/tcp6"), ip, port);
}

}  // namespace net
