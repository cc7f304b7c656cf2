// A one-shot signal between threads: set once, waited for by any number.
#pragma once

#include <condition_variable>
#include <mutex>

namespace quillmoor::testing {

class Event {
 public:
  void set() {
    std::lock_guard guard(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return set_; });
  }
  bool is_set() {
    std::lock_guard guard(mutex_);
    return set_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace quillmoor::testing
