/*
 * Runs posted tasks on a fixed set of worker threads that share one queue under mutex_. wake_
 * signals new work or stopping, and idle_ signals that the queue is empty and no task is running.
 */
#include "core/task_pool.hpp"

#include <spdlog/spdlog.h>

namespace mirel {

TaskPool::TaskPool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TaskPool::worker() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // A worker returns only when stopping and the queue is drained, so the destructor's joins
      // wait for every queued task.
      if (queue_.empty()) return;  // stopping, nothing left
      task = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    // Catching here keeps running_ balanced, so wait_idle cannot hang after a task throws.
    try {
      task();
    } catch (const std::exception& e) {
      spdlog::warn("a background task failed: {}", e.what());
    } catch (...) {
      spdlog::warn("a background task failed");
    }
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
  }
}

}  // namespace mirel
