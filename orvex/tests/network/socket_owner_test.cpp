// Who listens at the backup service's address, from the kernel's socket tables.
#include "network/socket_owner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/backup.h"
#include "scratch_directory.h"

namespace {

// Checks how the server's end of a TCP connection is found in the kernel's tables, which processes
// hold its socket, and which owners the backup command accepts. Table texts are put together from
// this heading and row(), and processes are laid out in a scratch directory, so these cases do not
// depend on the machine's own sockets. The inode joins the two lookups: server_ends_in() reports
// it next to the uid, and socket_holders() searches the descriptor links for it. The last tests do
// use the system, namely /proc/net/tcp, the current user's ids and the user database.
const std::string HEADING =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// One table line in which just the addresses, state, uid and inode vary. The local address comes
// first, so the server's end of a connection is the row with the service as local and the client
// as remote.
std::string row(const std::string& local, const std::string& remote, const std::string& state,
                int uid, unsigned long inode = 1) {
  return "   0: " + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) + "        0 " +
         std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

// The service at 127.0.0.1:8000 (0100007F:1F40), reached from 127.0.0.1:40000 (…:9C40).
const std::string SERVICE = "0100007F:1F40", CLIENT = "0100007F:9C40", NO_PEER = "00000000:0000";
const std::string SERVICE6 = "00000000000000000000000001000000:1F40",  // [::1]:8000
    CLIENT6 = "00000000000000000000000001000000:9C40",
                  MAPPED_SERVICE = "0000000000000000FFFF00000100007F:1F40",
                  MAPPED_CLIENT = "0000000000000000FFFF00000100007F:9C40";

TEST(SocketOwner, TheServersEndOfTheConnection) {
  // The tables hold rows without the heading, which the loop adds. ip is the server's address and
  // local_ip the client's; owners lists the expected uids, those from the IPv4 table first.
  struct Case {
    const char* what;
    std::string tcp, tcp6;
    std::string ip, local_ip;
    std::vector<uid_t> owners;
  };
  // The states are 01 established, 03 handshake not finished, 06 time-wait and 0A listening; the
  // first two yield an owner here. An IPv4 connection is looked for in both tables, in the second
  // under its mapped address, while ::1 matches neither IPv4 form.
  const std::vector<Case> cases = {
      // A listener swapped after the connection was made: the socket that holds it keeps
      // the uid of the listener that made it.
      {"made by another listener than the one there now",
       row(SERVICE, NO_PEER, "0A", 0) + row(SERVICE, CLIENT, "01", 1000),
       "",
       "127.0.0.1",
       "127.0.0.1",
       {1000}},
      {"made by root, someone else listens now",
       row(SERVICE, NO_PEER, "0A", 1000) + row(SERVICE, CLIENT, "01", 0),
       "",
       "127.0.0.1",
       "127.0.0.1",
       {0}},
      {"not yet acknowledged by the server",
       row(SERVICE, CLIENT, "03", 1001),
       "",
       "127.0.0.1",
       "127.0.0.1",
       {1001}},
      {"our own end, other connections, other ports",
       row(CLIENT, SERVICE, "01", 1500) + row(SERVICE, "0100007F:9C41", "01", 1002) +
           row("0100007F:1F41", CLIENT, "01", 1003) + row("0200007F:1F40", CLIENT, "01", 1004),
       "",
       "127.0.0.1",
       "127.0.0.1",
       {}},
      // The kernel shows what remains of a closed connection as root's.
      {"a closed connection's remains",
       row(SERVICE, CLIENT, "06", 0),
       "",
       "127.0.0.1",
       "127.0.0.1",
       {}},
      {"a listener alone", row(SERVICE, NO_PEER, "0A", 0), "", "127.0.0.1", "127.0.0.1", {}},
      {"an IPv6 socket that takes IPv4",
       "",
       row(MAPPED_SERVICE, MAPPED_CLIENT, "01", 1007),
       "127.0.0.1",
       "127.0.0.1",
       {1007}},
      {"IPv6",
       row(SERVICE, CLIENT, "01", 1000),
       row(SERVICE6, CLIENT6, "01", 1005) + row(MAPPED_SERVICE, MAPPED_CLIENT, "01", 1006),
       "::1",
       "::1",
       {1005}},
      {"an IPv6 client's IPv4 connection",
       row(SERVICE, CLIENT, "01", 0),
       row(MAPPED_SERVICE, MAPPED_CLIENT, "01", 1007),
       "::ffff:127.0.0.1",
       "::ffff:127.0.0.1",
       {0, 1007}},
      {"addresses that are none", row(SERVICE, CLIENT, "01", 0), "", "localhost", "127.0.0.1", {}},
  };
  for (const Case& c : cases) {
    std::vector<uid_t> owners;
    // The ports are those of the rows: 0x1F40 is 8000 and 0x9C40 is 40000.
    for (const net::ServerEnd& end :
         net::server_ends_in(HEADING + c.tcp, HEADING + c.tcp6, c.ip, 8000, c.local_ip, 40000))
      owners.push_back(end.uid);
    EXPECT_EQ(owners, c.owners) << c.what;
  }
}

TEST(SocketOwner, AcceptedOrWaiting) {
  // A connection waiting to be accepted has no socket inode yet.
  EXPECT_EQ(net::server_ends_in(
                HEADING + row(SERVICE, CLIENT, "01", 0, 0) + row(SERVICE, CLIENT, "03", 0, 0),
                HEADING, "127.0.0.1", 8000, "127.0.0.1", 40000),
            (std::vector<net::ServerEnd>{{0, 0}, {0, 0}}));
  EXPECT_EQ(net::server_ends_in(HEADING + row(SERVICE, CLIENT, "01", 1000, 4242), HEADING,
                                "127.0.0.1", 8000, "127.0.0.1", 40000),
            (std::vector<net::ServerEnd>{{1000, 4242}}));
  EXPECT_TRUE((net::ServerEnd{1000, 4242}).accepted());
  EXPECT_FALSE((net::ServerEnd{0, 0}).accepted());
}

// A process file system laid out by hand: each process a directory with its descriptors as
// links and its status.
TEST(SocketOwner, HoldersOfTheSocket) {
  ScratchDirectory proc("orvex-proc");
  // Link targets need not exist, since a symbolic link just stores their text. Empty uids leave
  // the status file out.
  const auto process = [&](const std::string& pid, const std::string& uids,
                           const std::vector<std::string>& targets) {
    std::filesystem::create_directories(proc / pid + "/fd");
    for (std::size_t i = 0; i < targets.size(); ++i)
      std::filesystem::create_symlink(targets[i], proc / pid + "/fd/" + std::to_string(i));
    if (uids.empty()) return;
    // The four numbers of the Uid line are the real, effective, saved and file system uid.
    std::ofstream(proc / pid + "/status") << "Name:\tx\nUid:\t" << uids << "\nGid:\t0\t0\t0\t0\n";
  };
  process("10", "0\t0\t0\t0", {"/dev/null", "socket:[4242]"});
  // Found through 4343 alone: 42420 merely begins with the wanted 4242.
  process("11", "1000\t1001\t1002\t1003", {"socket:[77]", "socket:[42420]", "socket:[4343]"});
  // Neither a shorter number nor a pipe with the same number counts as the socket.
  process("12", "5\t5\t5\t5", {"socket:[424]", "pipe:[4242]"});
  process("13", "", {"socket:[4242]"});  // ended before its status was read
  // Names that are not numbers are passed over; in the real /proc, self leads to the calling
  // process, which has its numbered directory as well.
  process("self", "6\t6\t6\t6", {"socket:[4242]"});
  const net::SocketHolders holders = net::socket_holders({4242, 4343}, proc.path());
  std::vector<std::pair<pid_t, std::vector<uid_t>>> found;
  for (const net::SocketHolder& holder : holders.found) found.emplace_back(holder.pid, holder.uids);
  // Directory entries come in no fixed order, so the result is sorted before it is compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::pair<pid_t, std::vector<uid_t>>>{
                       {10, {0, 0, 0, 0}}, {11, {1000, 1001, 1002, 1003}}}));
  // A process without a status file does not set hidden, but a process directory that cannot be
  // listed does.
  EXPECT_FALSE(holders.hidden);
  EXPECT_TRUE(net::socket_holders({4242}, proc / "none").hidden);
}

// Link targets around the room kept for one: none of them is the socket, and reading them
// leaves the socket after them found.
TEST(SocketOwner, LongLinkTargets) {
  ScratchDirectory proc("orvex-proc");
  std::filesystem::create_directories(proc / "20/fd");
  std::vector<std::string> targets;
  // "socket:[4242]" has 13 characters, and zeros after the bracket fill each target up to its
  // length. Cut off early, such a target would look much like the real one.
  for (const std::size_t length : {62, 63, 64, 65, 200, 4000})
    targets.push_back("socket:[4242]" + std::string(length - 13, '0'));
  targets.push_back("/" + std::string(63, 'a'));
  // Comes last, so that it is found only if the long targets before it did not end or upset the
  // search.
  targets.push_back("socket:[4242]");
  for (std::size_t i = 0; i < targets.size(); ++i)
    std::filesystem::create_symlink(targets[i], proc / "20/fd/" + std::to_string(i));
  std::ofstream(proc / "20/status") << "Uid:\t7\t7\t7\t7\n";
  const net::SocketHolders holders = net::socket_holders({4242}, proc.path());
  ASSERT_EQ(holders.found.size(), 1u);
  EXPECT_EQ(holders.found[0].pid, 20);
  // The long ones alone hold nothing: a target cut short is never taken for the socket.
  std::filesystem::remove(proc / "20/fd/" + std::to_string(targets.size() - 1));
  std::filesystem::create_directories(proc / "21/fd");
  // Here the zeros belong to the number itself and the closing bracket is absent. The 12
  // characters of "socket:[4242" and 51 zeros make the target of length 63.
  for (const std::size_t length : {63, 64, 65})
    std::filesystem::create_symlink("socket:[4242" + std::string(length - 12, '0'),
                                    proc / "21/fd/" + std::to_string(length));
  std::ofstream(proc / "21/status") << "Uid:\t8\t8\t8\t8\n";
  EXPECT_TRUE(net::socket_holders({4242}, proc.path()).found.empty());
  // 42420000 is how the digits of these links begin, so a number read from part of a target would
  // match it.
  EXPECT_TRUE(net::socket_holders({42420000}, proc.path()).found.empty());
}

TEST(SocketOwner, UnreadableTablesSayWhy) {
  const std::string directory = ::testing::TempDir();
  const std::string missing = directory + "/no-such-table";
  // The two paths fail at different steps: the missing file cannot be opened, whereas Linux opens
  // a directory for reading and reports the error at the first read.
  for (const auto& [path, reason] :
       {std::pair{missing, "No such file or directory"}, std::pair{directory, "Is a directory"}}) {
    try {
      net::read_socket_table(path.c_str());
      ADD_FAILURE() << path << " was read";
    } catch (const net::SocketTableUnreadable& e) {
      EXPECT_EQ(std::string(e.what()), "cannot read " + path + ": " + reason);
    }
  }
  EXPECT_NE(net::read_socket_table("/proc/net/tcp").find("local_address"), std::string::npos);
}

TEST(SocketOwner, TrustedOwners) {
  // Root and the user's own ids are accepted even when the list of names is empty.
  EXPECT_TRUE(backup::trusted_service_owner(0, ""));
  EXPECT_TRUE(backup::trusted_service_owner(getuid(), ""));
  EXPECT_TRUE(backup::trusted_service_owner(geteuid(), ""));
  // "nobody" exists on every Debian system, with a uid of its own.
  constexpr uid_t NOBODY = 65534;
  // Run as nobody, that uid would be the user's own and accepted without being listed.
  if (getuid() != NOBODY) {
    EXPECT_FALSE(backup::trusted_service_owner(NOBODY, "root"));
    EXPECT_TRUE(backup::trusted_service_owner(NOBODY, "root,nobody"));
    // Names are compared whole, so nobodyelse does not admit nobody, and neither does the empty
    // entry after the last comma.
    EXPECT_FALSE(backup::trusted_service_owner(NOBODY, "root,nobodyelse,"));
  }
  // An empty text means no refusal. Without an owner the service is refused, since nothing shows
  // who runs it.
  EXPECT_EQ(backup::backup_service_refusal({0, getuid()}), "");
  EXPECT_NE(backup::backup_service_refusal({}).find("show no socket at its end of the connection"),
            std::string::npos);
  if (getuid() != NOBODY) {
    // One owner who is not accepted is enough, although root is in the list too.
    EXPECT_NE(backup::backup_service_refusal({0, NOBODY})
                  .find("belongs to user nobody, not to a "
                        "trusted user; credentials not sent"),
              std::string::npos);
  }
}

}  // namespace
