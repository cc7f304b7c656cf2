// A bounded set of worker threads taking jobs in the order they were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmoor::core {

class WorkerPool {
 public:
  // At most `max_workers` threads, started only as jobs arrive. With a
  // `max_queued` above zero, `submit` waits while that many jobs are waiting,
  // so a fast producer is held back instead of piling up work.
  WorkerPool(std::size_t max_workers, std::size_t max_queued);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);
  // Runs every job already given, then ends the workers. Later jobs are refused.
  void finish();

 private:
  void work();

  const std::size_t max_workers_;
  const std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable work_;  // a job arrived, or the pool is finishing
  std::condition_variable room_;  // a queued job was taken
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool finishing_ = false;
};

}  // namespace quillmoor::core
