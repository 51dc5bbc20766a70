// Who listens at the backup service's address, from the kernel's socket tables.
#include "network/socket_owner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commands/backup.h"

namespace {

const std::string HEADING =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

std::string row(const std::string& local, const std::string& state, int uid) {
  return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
         std::to_string(uid) + "        0 1 1 0000000000000000 100 0 0 10 0\n";
}

TEST(SocketOwner, ListenersForTheAddressAndItsWildcards) {
  const std::string tcp = HEADING + row("0100007F:1F40", "0A", 1000) +  // 127.0.0.1:8000
                          row("0100007F:1F41", "0A", 1001) +            // another port
                          row("0100007F:1F40", "01", 1002) +            // a connection, no listener
                          row("00000000:1F40", "0A", 1003) +            // 0.0.0.0:8000
                          row("0200007F:1F40", "0A", 1004);             // 127.0.0.2:8000
  const std::string tcp6 =
      HEADING + row("00000000000000000000000001000000:1F40", "0A", 1005) +  // [::1]:8000
      row("00000000000000000000000000000000:1F40", "0A", 1006) +            // [::]:8000
      row("0000000000000000FFFF00000100007F:1F40", "0A", 1007);             // mapped 127.0.0.1
  EXPECT_EQ(net::listener_owners_in(tcp, tcp6, "127.0.0.1", 8000),
            (std::vector<uid_t>{1000, 1003, 1006, 1007}));
  EXPECT_EQ(net::listener_owners_in(tcp, tcp6, "::1", 8000), (std::vector<uid_t>{1005, 1006}));
  EXPECT_TRUE(net::listener_owners_in(tcp, tcp6, "127.0.0.1", 8002).empty());
  EXPECT_TRUE(net::listener_owners_in(HEADING, HEADING, "127.0.0.1", 8000).empty());
}

TEST(SocketOwner, TrustedOwners) {
  EXPECT_TRUE(backup::trusted_service_owner(0, ""));
  EXPECT_TRUE(backup::trusted_service_owner(getuid(), ""));
  EXPECT_TRUE(backup::trusted_service_owner(geteuid(), ""));
  // "nobody" exists on every Debian system, with a uid of its own.
  constexpr uid_t NOBODY = 65534;
  if (getuid() != NOBODY) {
    EXPECT_FALSE(backup::trusted_service_owner(NOBODY, "root"));
    EXPECT_TRUE(backup::trusted_service_owner(NOBODY, "root,nobody"));
    EXPECT_FALSE(backup::trusted_service_owner(NOBODY, "root,nobodyelse,"));
  }
  EXPECT_EQ(backup::backup_service_refusal({0, getuid()}), "");
  EXPECT_NE(backup::backup_service_refusal({}).find("no listening socket"), std::string::npos);
  if (getuid() != NOBODY) {
    EXPECT_NE(backup::backup_service_refusal({0, NOBODY}).find("belongs to user nobody, not to a "
                                                               "trusted user; credentials not sent"),
              std::string::npos);
  }
}

}  // namespace
