#include "core/runtime.h"

#include <algorithm>

#include <asio/post.hpp>

#include "core/panic.h"

namespace zv {

// ---------------------------------------------------------------- blocking pool

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_keep)
    : max_threads_(std::max<std::size_t>(1, max_threads)), idle_keep_(idle_keep) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_done_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  // A job waits for a free thread only once the pool is at its limit.
  if (idle_ >= queue_.size() || threads_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { worker(); }).detach();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke = wake_.wait_for(lock, idle_keep_, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;  // idle too long: let the thread go
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_guarded("blocking pool job", job);
    job = nullptr;  // captured state dies outside the lock
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_done_.notify_all();
}

// ---------------------------------------------------------------- run time

namespace {
thread_local const Runtime* t_worker_of = nullptr;
}  // namespace

Runtime::Runtime(std::size_t workers, std::size_t max_blocking)
    : guard_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(io_.get_executor())),
      blocking_(max_blocking, std::chrono::seconds(10)) {
  for (std::size_t i = 0; i < std::max<std::size_t>(1, workers); ++i) {
    workers_.emplace_back([this] {
      t_worker_of = this;
      for (;;) {
        // A handler that throws is caught here, logged, and the worker goes on.
        const auto failure = run_guarded("async worker", [this] { io_.run(); });
        if (!failure) break;
      }
    });
  }
}

Runtime::~Runtime() {
  guard_.reset();
  io_.stop();
  for (auto& t : workers_) t.join();
}

Runtime& Runtime::instance() {
  // Never destroyed: detached jobs may still run while the process exits.
  static Runtime* rt = new Runtime();
  return *rt;
}

void Runtime::spawn(std::function<void()> task) {
  asio::post(io_, [task = std::move(task)] { run_guarded("async task", task); });
}

void Runtime::spawn_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }

void Runtime::spawn_blocking_then(std::function<void()> job, std::function<void()> then) {
  blocking_.post([this, job = std::move(job), then = std::move(then)]() mutable {
    run_guarded("blocking pool job", job);
    spawn(std::move(then));
  });
}

bool Runtime::on_worker_thread() const { return t_worker_of == this; }

}  // namespace zv
