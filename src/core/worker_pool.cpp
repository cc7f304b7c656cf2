#include "core/worker_pool.h"

#include <stdexcept>
#include <system_error>

namespace quillmoor::core {

WorkerPool::WorkerPool(std::size_t max_workers, std::size_t max_queued)
    : max_workers_(max_workers == 0 ? 1 : max_workers), max_queued_(max_queued) {}

WorkerPool::~WorkerPool() { finish(); }

void WorkerPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return finishing_ || max_queued_ == 0 || queue_.size() < max_queued_; });
  if (finishing_) throw std::logic_error("worker pool already finished");
  queue_.push_back(std::move(job));
  if (queue_.size() > idle_ && workers_.size() < max_workers_) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had: the workers there are take the job in turn, and
      // with none at all it runs here rather than waiting for ever.
      if (workers_.empty()) {
        std::function<void()> now = std::move(queue_.back());
        queue_.pop_back();
        lock.unlock();
        now();
        return;
      }
    }
  }
  work_.notify_one();
}

void WorkerPool::finish() {
  std::vector<std::thread> ending;
  {
    std::lock_guard guard(mutex_);
    finishing_ = true;
    ending.swap(workers_);
  }
  work_.notify_all();
  room_.notify_all();
  for (std::thread& worker : ending) worker.join();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return !queue_.empty() || finishing_; });
    --idle_;
    if (queue_.empty()) return;  // finishing, and nothing left to run
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    room_.notify_one();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace quillmoor::core
