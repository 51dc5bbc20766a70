#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

// A clock of the sign-in's polling; kept apart from the HTTP client, which it does not need.

/// A periodic timer: the first tick is due at once, tick n is due n periods after the timer
/// was created. A tick that fell due while the caller was busy is not dropped: the overdue
/// ticks complete one after another without waiting until the schedule is caught up.
class IntervalTimer {
 public:
  IntervalTimer(const boost::asio::any_io_executor& executor, std::chrono::nanoseconds period);

  /// Waits until the next tick is due (not at all when it is overdue).
  boost::asio::awaitable<void> tick();

 private:
  boost::asio::steady_timer timer_;
  std::chrono::nanoseconds period_;
  std::chrono::steady_clock::time_point next_due_;
};
