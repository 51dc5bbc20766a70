// The figures of the HTTP client's messages and budgets.
#include "network/http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Pins how byte counts are worded in messages and how the budget for a whole answer follows from
// the size of its body.
TEST(ByteCountText, WholeUnitsOnly) {
  // The largest unit that divides the count evenly is used, so no figure is rounded: 1536 stays in
  // bytes.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KiB"},
      {1025, "1025 bytes"},
      {1536, "1536 bytes"},
      {64u << 10, "64 KiB"},
      {(1u << 20) - 1024, "1023 KiB"},
      {1u << 20, "1 MiB"},
      {(1u << 20) + 1024, "1025 KiB"},
      {(1u << 20) + 1, "1048577 bytes"},
      {2u << 20, "2 MiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(net::byte_count_text(bytes), text) << bytes;
}

TEST(AnswerBudget, BodyTwiceOverAndTheLines) {
  EXPECT_EQ(net::MAX_HEADER_BYTES, 300u << 10);
  EXPECT_EQ(net::answer_budget(0), (300u + 64) << 10);
  EXPECT_EQ(net::answer_budget(64u << 10), (128u + 300 + 64) << 10);
  // 2 * 1024 KiB for the body, plus 300 and 64, make 2412 KiB.
  EXPECT_EQ(net::byte_count_text(net::answer_budget(1u << 20)), "2412 KiB");
}

}  // namespace
