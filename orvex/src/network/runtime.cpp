#include "network/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <future>
#include <string>

#include "output.h"

namespace {

// orvex awaits one request at a time on its main task, so a larger pool buys nothing; but
// every thread costs start-up time.
constexpr unsigned WORKER_COUNT = 2;

[[noreturn]] void failed_building(const std::exception& e) {
  internal_abort(std::string("Failed building the Runtime: ") + e.what());
}

}  // namespace

Runtime::Runtime() {
  try {
    context_ = std::make_unique<boost::asio::io_context>();
    keep_running_.emplace(context_->get_executor());
  } catch (const std::exception& e) {
    failed_building(e);
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::start_workers() {
  try {
    workers_.reserve(WORKER_COUNT);
    for (unsigned i = 0; i < WORKER_COUNT; ++i) {
      workers_.emplace_back([this] { context_->run(); });
    }
  } catch (const std::exception& e) {
    failed_building(e);
  }
}

std::exception_ptr Runtime::block_on(boost::asio::awaitable<void> task) {
  std::promise<void> finished;
  std::future<void> outcome = finished.get_future();
  boost::asio::co_spawn(*context_, std::move(task), [&](std::exception_ptr failure) {
    if (failure) {
      finished.set_exception(failure);
    } else {
      finished.set_value();
    }
    keep_running_.reset();
    context_->stop();
  });
  // The main task's first step, then whatever it made ready (its completion included).
  context_->run_one();
  context_->poll();
  if (outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    // It waits for something: from here on the pool serves it, and so does this thread.
    start_workers();
    context_->run();
  }
  try {
    outcome.get();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void Runtime::shutdown() {
  keep_running_.reset();
  if (context_) context_->stop();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}
