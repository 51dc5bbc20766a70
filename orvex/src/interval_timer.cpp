/*
 * Paces a coroutine by a fixed schedule of due times, sleeping only when the next one lies ahead.
 */
#include "interval_timer.h"

#include <boost/asio/use_awaitable.hpp>

IntervalTimer::IntervalTimer(const boost::asio::any_io_executor& executor,
                             std::chrono::nanoseconds period)
    : timer_(executor), period_(period), next_due_(std::chrono::steady_clock::now()) {}

boost::asio::awaitable<void> IntervalTimer::tick() {
  const auto due = next_due_;
  // Counted from the due time, not from now, so that late calls do not shift the schedule.
  next_due_ += period_;
  if (due > std::chrono::steady_clock::now()) {
    timer_.expires_at(due);
    co_await timer_.async_wait(boost::asio::use_awaitable);
  }
}
