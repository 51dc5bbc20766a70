#include "runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <string>

#include "process.h"

namespace {

// orvex awaits one request at a time on its main task, so a larger pool buys nothing; but
// every thread costs start-up time in each run, `orvex help` included.
constexpr unsigned WORKER_COUNT = 2;

}  // namespace

Runtime::Runtime() {
  try {
    context_ = std::make_unique<boost::asio::io_context>();
    keep_running_.emplace(context_->get_executor());
    workers_.reserve(WORKER_COUNT);
    for (unsigned i = 0; i < WORKER_COUNT; ++i) {
      workers_.emplace_back([this] { context_->run(); });
    }
  } catch (const std::exception& e) {
    shutdown();
    internal_abort(std::string("Failed building the Runtime: ") + e.what());
  }
}

Runtime::~Runtime() { shutdown(); }

std::exception_ptr Runtime::block_on(boost::asio::awaitable<void> task) {
  std::future<void> done =
      boost::asio::co_spawn(*context_, std::move(task), boost::asio::use_future);
  try {
    done.get();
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
