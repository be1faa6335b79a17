#pragma once
// The async run time: a few worker threads for command tasks and timers (an Asio io_context),
// and a separate blocking pool for file, network and process work, which grows on demand and
// lets idle threads go. Created on first use, lives for the process.
//
// Exceptions never escape a job: they are caught at the thread boundary and logged as panics
// (main/panic.h); jobs that must answer someone catch their own failures first.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

namespace zv {

class BlockingPool {
 public:
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_keep);
  ~BlockingPool();  // finishes queued jobs, then joins
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void post(std::function<void()> job);
  std::size_t thread_count() const;

 private:
  void worker();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_keep_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::condition_variable all_done_;
};

class Runtime {
 public:
  explicit Runtime(std::size_t workers = 4, std::size_t max_blocking = 64);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide run time, created on first use.
  static Runtime& instance();

  // Runs `task` on a worker thread.
  void spawn(std::function<void()> task);
  // Runs `job` on the blocking pool.
  void spawn_blocking(std::function<void()> job);
  // Runs `job` on the blocking pool, then `then` on a worker thread.
  void spawn_blocking_then(std::function<void()> job, std::function<void()> then);

  // For timers (asio::steady_timer) and other asynchronous waits.
  asio::io_context& io() { return io_; }
  bool on_worker_thread() const;

 private:
  asio::io_context io_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::vector<std::thread> workers_;
  BlockingPool blocking_;
};

}  // namespace zv
