// The figures of the backup client.
#include "commands/backup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Tables of fixed cases pin down the usage figure, a percentage rounded up from 64-bit counts, and
// the name@token text with its reserved characters percent-encoded.
TEST(UsagePercent, RoundsTheExactQuotientUp) {
  struct P {
    std::uint64_t used, max;
    unsigned __int128 percent;
  };
  // The cast comes before the multiplication because UINT64_MAX * 100 does not fit in 64 bits.
  constexpr unsigned __int128 hundred_times_max = static_cast<unsigned __int128>(UINT64_MAX) * 100;
  // 842 of 1000 is 84.2 and gives 85, while an exact 85 stays 85. A maximum of zero gives 0, even
  // with 5 used.
  for (const P& p : std::vector<P>{{900, 1000, 90},
                                   {850, 1000, 85},
                                   {851, 1000, 86},
                                   {842, 1000, 85},
                                   {1500, 1000, 150},
                                   {1100, 1000, 110},
                                   {7, 100, 7},
                                   {0, 0, 0},
                                   {5, 0, 0},
                                   {1, 3, 34},
                                   {UINT64_MAX, UINT64_MAX, 100},
                                   {UINT64_MAX, 1, hundred_times_max}})
    EXPECT_EQ(backup::usage_percent(p.used, p.max), p.percent) << p.used << "/" << p.max;
}

TEST(UserSegment, NameAtToken) {
  EXPECT_EQ(backup::user_segment({"alice", "tok-123"}), "alice@tok-123");
  EXPECT_EQ(backup::user_segment({"a/b", "c@d?"}), "a%2Fb@c%40d%3F");
}

}  // namespace
