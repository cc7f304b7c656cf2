#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillmoor::core {
namespace {

using namespace std::chrono_literals;

// Jobs beyond the workers wait their turn, and finishing runs every job given.
TEST(WorkerPool, RunsEveryJobButNeverMoreAtOnceThanItsWorkers) {
  constexpr int kWorkers = 3, kJobs = 8;
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0, done = 0;
  bool released = false;
  WorkerPool pool(kWorkers, kJobs);
  for (int i = 0; i < kJobs; ++i) {
    pool.submit([&] {
      std::unique_lock lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      --running;
      ++done;
    });
  }
  {
    std::unique_lock lock(mutex);
    // The bound only limits how long a failure takes to show.
    EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return running == kWorkers; }));
    released = true;
  }
  changed.notify_all();
  pool.finish();
  EXPECT_EQ(done, kJobs);
  EXPECT_EQ(most, kWorkers);
}

}  // namespace
}  // namespace quillmoor::core
