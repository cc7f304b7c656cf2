// Every GTK and WebKit call happens on the main thread. Workers post work there
// and, when they need its result, wait; the main thread never waits on a worker.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace quillmoor::shell::gtk {

// Records the calling thread as the main thread; call before the first post.
void mark_main_thread();
bool on_main_thread();
// Queues `task` to run on the main loop (safe from any thread).
void post_to_main(std::function<void()> task);

// Runs `work` on the main thread and returns its result; runs it directly when
// already there. Failures are carried back to the caller.
template <class Work>
auto run_on_main(Work work) -> std::invoke_result_t<Work> {
  using Result = std::invoke_result_t<Work>;
  if (on_main_thread()) return work();
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> future = promise->get_future();
  post_to_main([promise, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
        promise->set_value();
      } else {
        promise->set_value(work());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future.get();
}

}  // namespace quillmoor::shell::gtk
