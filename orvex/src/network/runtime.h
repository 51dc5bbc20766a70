#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

/// The asynchronous run time of the network module: one io_context (timers, sockets) served by
/// the thread that blocks on the main task and by a pool of two worker threads. The pool is
/// started as soon as the main task first waits for something, so a command that ends before
/// its first request (backup without credentials, say) starts no threads. If the io_context or
/// the pool cannot be built, the program ends as the internal abort "Failed building the
/// Runtime".
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// Runs `task` to completion, the calling thread serving the io_context meanwhile; returns
  /// what it threw, or null on success.
  std::exception_ptr block_on(boost::asio::awaitable<void> task);

  /// Stops the io_context and joins the pool; called by the destructor too.
  void shutdown();

 private:
  void start_workers();

  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::unique_ptr<boost::asio::io_context> context_;
  std::optional<WorkGuard> keep_running_;
  std::vector<std::thread> workers_;
};
