#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

/// The asynchronous run time: one io_context (timers, sockets) served by a pool of worker
/// threads (two). If it cannot be built, the program ends as the
/// internal abort "Failed building the Runtime".
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// Runs `task` on the pool and blocks the calling thread until it has completed; returns
  /// what it threw, or null on success.
  std::exception_ptr block_on(boost::asio::awaitable<void> task);

  /// Stops the pool and joins its threads; called by the destructor too.
  void shutdown();

  boost::asio::io_context::executor_type executor() { return context_->get_executor(); }

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::unique_ptr<boost::asio::io_context> context_;
  std::optional<WorkGuard> keep_running_;
  std::vector<std::thread> workers_;
};
