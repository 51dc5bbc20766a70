#include "network/runtime.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "output.h"
#include "process.h"

namespace {

using boost::asio::awaitable;

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

/// The thread count once it has come down to `expected`: a joined thread leaves
/// /proc/self/task a moment after join() has returned.
std::size_t thread_count_settling_to(std::size_t expected) {
  std::size_t count = thread_count();
  for (int i = 0; i < 200 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = thread_count();
  }
  return count;
}

awaitable<void> short_wait() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                  std::chrono::milliseconds(5));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

TEST(Runtime, ATaskThatNeverWaitsStartsNoThread) {
  std::size_t before = thread_count();
  std::size_t during = 0;
  Runtime runtime;
  auto task = [&]() -> awaitable<void> {
    during = thread_count();
    co_return;
  };
  EXPECT_EQ(runtime.block_on(task()), nullptr);
  EXPECT_EQ(during, before);
  EXPECT_EQ(thread_count(), before);
  runtime.shutdown();
  EXPECT_EQ(thread_count_settling_to(before), before);
}

TEST(Runtime, AWaitingTaskIsServedByThePool) {
  std::size_t before = thread_count();
  std::size_t after_wait = 0;
  Runtime runtime;
  auto task = [&]() -> awaitable<void> {
    co_await short_wait();
    co_await short_wait();
    after_wait = thread_count();
  };
  EXPECT_EQ(runtime.block_on(task()), nullptr);
  EXPECT_EQ(after_wait, before + 2);
  runtime.shutdown();
  EXPECT_EQ(thread_count_settling_to(before), before);
}

TEST(Runtime, HandsBackWhatTheTaskThrewWithItsCauses) {
  Runtime runtime;
  auto task = []() -> awaitable<void> {
    co_await short_wait();
    try {
      throw std::runtime_error("connection refused");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("Failed to sign in"));
    }
  };
  std::exception_ptr failure = runtime.block_on(task());
  ASSERT_NE(failure, nullptr);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& report) {
    EXPECT_EQ(render_error_report(report),
              "Failed to sign in\n\nCaused by:\n    connection refused");
  }
}

// Only an ordinary user is bound by the process limit; the sandbox test runs this as one.
TEST(RuntimeDeathTest, APoolThatCannotStartIsAnInternalAbort) {
  if (geteuid() == 0) GTEST_SKIP() << "root is not bound by RLIMIT_NPROC";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        rlimit one;
        one.rlim_cur = one.rlim_max = 1;
        setrlimit(RLIMIT_NPROC, &one);
        Runtime runtime;
        runtime.block_on(short_wait());
      },
      testing::ExitedWithCode(101), "^Failed building the Runtime");
}

void throw_where_none_may(const char* text) noexcept {
  // A throw that leaves a noexcept function ends in std::terminate.
  [](const char* what) { throw std::runtime_error(what); }(text);
}

// Both ways to std::terminate (an exception that could not be raised, one thrown where none
// may be) end as an internal abort, not with SIGABRT.
TEST(ProcessDeathTest, TerminateIsAnInternalAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start_process();
        std::terminate();
      },
      testing::ExitedWithCode(101),
      "^orvex: unexpected failure: the program was stopped without an exception");
  EXPECT_EXIT(
      {
        start_process();
        throw_where_none_may("a lost exception");
      },
      testing::ExitedWithCode(101), "^orvex: unexpected failure: a lost exception\n$");
}

}  // namespace
