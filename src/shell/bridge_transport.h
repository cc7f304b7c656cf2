// Carries page calls from a window's main thread to worker threads and their
// answers back. Every call gets exactly one answer, always on the main thread,
// so a slow call never holds up the window or the calls beside it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bridge/call_answer.h"
#include "core/json.h"
#include "core/worker_pool.h"

namespace quillmoor::shell {

struct CallOutcome {
  bool ok = false;
  std::string result_json;  // the result as JSON text when ok
  std::string error;        // the failure message otherwise
};

class BridgeTransport {
 public:
  using Dispatcher =
      std::function<bridge::CallAnswer(const std::string& name, const json::array& args)>;
  using PostToMain = std::function<void(std::function<void()>)>;
  using Answer = std::function<void(const CallOutcome&)>;

  // The calls run on `workers`, which must outlive the transport's calls.
  BridgeTransport(Dispatcher dispatch, PostToMain post_to_main, core::WorkerPool& workers);

  // Takes one message ({"call", "args"} as JSON text), runs the call on a worker
  // thread and hands its outcome to `answer` on the main thread.
  void submit(std::string_view message_json, Answer answer) const;

 private:
  Dispatcher dispatch_;
  PostToMain post_to_main_;
  core::WorkerPool* workers_;
};

}  // namespace quillmoor::shell
