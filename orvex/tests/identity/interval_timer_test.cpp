// The polling clock of the sign-in.
#include "interval_timer.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(IntervalTimer, FirstTickAtOnceThenOnScheduleAndOverdueTicksBackToBack) {
  // Timers never fire early, so the lower bounds are exact; the upper bounds leave room for
  // a loaded machine.
  using namespace std::chrono;
  boost::asio::io_context io;
  std::vector<double> ticks;
  double after_slow_step = 0;
  const auto start = steady_clock::now();
  auto since = [&] { return duration<double>(steady_clock::now() - start).count(); };
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        IntervalTimer timer(co_await boost::asio::this_coro::executor, milliseconds(500));
        for (int i = 0; i < 3; ++i) {
          co_await timer.tick();
          ticks.push_back(since());
        }
        // A slow step: the ticks due at 1.5 s and 2.0 s fall due meanwhile.
        std::this_thread::sleep_until(start + milliseconds(2300));
        after_slow_step = since();
        for (int i = 0; i < 3; ++i) {
          co_await timer.tick();
          ticks.push_back(since());
        }
      },
      boost::asio::detached);
  io.run();
  ASSERT_EQ(ticks.size(), 6u);
  EXPECT_LT(ticks[0], 0.2);
  EXPECT_GE(ticks[1], 0.5);
  EXPECT_LT(ticks[1], 0.8);
  EXPECT_GE(ticks[2], 1.0);
  EXPECT_LT(ticks[2], 1.3);
  EXPECT_LT(ticks[3] - after_slow_step, 0.1);  // overdue: at once
  EXPECT_LT(ticks[4] - ticks[3], 0.1);         // overdue: at once
  EXPECT_GE(ticks[5], 2.5);                    // back on the schedule from the start
  EXPECT_LT(ticks[5], 2.8);
}

}  // namespace
