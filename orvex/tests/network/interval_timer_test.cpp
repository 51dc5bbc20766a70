// The polling clock of the sign-in.
#include "network/interval_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

/// A clock that stands still until the test moves it.
struct TestClock {
  using duration = std::chrono::milliseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<TestClock>;
  [[maybe_unused]] static constexpr bool is_steady = true;

  static inline std::atomic<rep> now_ms{0};
  static time_point now() noexcept { return time_point(duration(now_ms.load())); }
  static void set(duration since_start) { now_ms = since_start.count(); }
};

/// The run time looks at the test clock again every millisecond of real time while a timer
/// waits; when it fires is decided by the test clock alone. Each look that finds the timer not
/// yet due is noted, so that the test knows the run time has seen the clock's time.
struct TestClockWaits {
  static inline std::atomic<bool> seen_not_due{false};
  static TestClock::duration to_wait_duration(const TestClock::duration& d) {
    if (d <= TestClock::duration::zero()) return TestClock::duration::zero();
    seen_not_due = true;
    return 1ms;
  }
  static TestClock::duration to_wait_duration(const TestClock::time_point& t) {
    return to_wait_duration(t - TestClock::now());
  }
};

TEST(IntervalTimer, FirstTickAtOnceThenOnScheduleAndOverdueTicksBackToBack) {
  TestClock::set(0ms);
  boost::asio::io_context io;
  std::vector<TestClock::duration> ticks;  // test-clock time at which each tick completed
  bool slow_step_done = false;
  auto at = [] { return TestClock::now().time_since_epoch(); };
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        BasicIntervalTimer<TestClock, TestClockWaits> timer(
            co_await boost::asio::this_coro::executor, 500ms);
        for (int i = 0; i < 3; ++i) {
          co_await timer.tick();
          ticks.push_back(at());
        }
        // A slow step: the ticks due at 1.5 s and 2.0 s fall due meanwhile.
        TestClock::set(2300ms);
        slow_step_done = true;
        for (int i = 0; i < 3; ++i) {
          co_await timer.tick();
          ticks.push_back(at());
        }
      },
      boost::asio::detached);

  // Lets the run time work until a tick comes or it has found the waiting timer not due at the
  // clock's time; no real-time bound decides either.
  auto run_a_little = [&] {
    const std::size_t before = ticks.size();
    TestClockWaits::seen_not_due = false;
    io.restart();
    while (ticks.size() == before && !TestClockWaits::seen_not_due && !io.stopped())
      io.run_one_for(10ms);
  };
  // Moves the clock to `when`: a tick must come then (a timer due later is a failure, not a
  // wait).
  auto tick_at = [&](TestClock::duration when) {
    const std::size_t before = ticks.size();
    TestClock::set(when);
    run_a_little();
    EXPECT_GT(ticks.size(), before) << "no tick at " << when.count() << " ms";
  };

  run_a_little();
  ASSERT_EQ(ticks, (std::vector<TestClock::duration>{0ms}));  // the first tick: at once

  TestClock::set(499ms);
  run_a_little();
  EXPECT_EQ(ticks.size(), 1u) << "a tick came before it was due";
  tick_at(500ms);
  TestClock::set(999ms);
  run_a_little();
  EXPECT_EQ(ticks.size(), 2u) << "a tick came before it was due";
  tick_at(1000ms);

  // Right after that tick comes the slow step; the two ticks that fell due during it come at
  // once, with the clock standing still. The next one waits for its place on the schedule
  // counted from the start.
  run_a_little();
  ASSERT_TRUE(slow_step_done);
  ASSERT_EQ(ticks, (std::vector<TestClock::duration>{0ms, 500ms, 1000ms, 2300ms, 2300ms}));
  TestClock::set(2499ms);
  run_a_little();
  EXPECT_EQ(ticks.size(), 5u) << "a tick came before it was due";
  tick_at(2500ms);
  EXPECT_EQ(ticks.size(), 6u);
  EXPECT_EQ(ticks.back(), 2500ms);
}

}  // namespace
