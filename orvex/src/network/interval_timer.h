#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/wait_traits.hpp>
#include <chrono>

// A clock of the sign-in's polling; kept apart from the HTTP client, which it does not need.

/// A periodic timer: the first tick is due at once, tick n is due n periods after the timer
/// was created. A tick that fell due while the caller was busy is not dropped: the overdue
/// ticks complete one after another without waiting until the schedule is caught up.
/// `Clock` and `WaitTraits` are those of asio's waitable timer (a test gives a clock it moves).
template <typename Clock, typename WaitTraits = boost::asio::wait_traits<Clock>>
class BasicIntervalTimer {
 public:
  BasicIntervalTimer(const boost::asio::any_io_executor& executor,
                     std::chrono::nanoseconds period)
      : timer_(executor), period_(period), next_due_(Clock::now()) {}

  /// Waits until the next tick is due (not at all when it is overdue).
  boost::asio::awaitable<void> tick() {
    const auto due = next_due_;
    next_due_ += std::chrono::duration_cast<typename Clock::duration>(period_);
    if (due > Clock::now()) {
      timer_.expires_at(due);
      co_await timer_.async_wait(boost::asio::use_awaitable);
    }
  }

 private:
  boost::asio::basic_waitable_timer<Clock, WaitTraits> timer_;
  std::chrono::nanoseconds period_;
  typename Clock::time_point next_due_;
};

using IntervalTimer = BasicIntervalTimer<std::chrono::steady_clock>;
