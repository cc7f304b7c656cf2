// The streaming jobs of the assistant: one entry per started stream, filled by
// its worker and drained by the page's polls. The board has its own lock and
// is shared with the workers, so a worker never outlives what it writes to.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ai/provider_client.h"
#include "core/json.h"

namespace quillmoor::assistant {

inline constexpr double STREAM_JOB_KEEP_SECONDS = 600;
inline constexpr const char* NO_SUCH_STREAM_JOB = "对话任务已结束或不存在";

struct StreamJob {
  std::vector<std::string> chunks;
  bool done = false;
  bool cancelled = false;
  std::string error;
  json::array actions;
  std::string content;
  std::string approval_policy;
  std::string provider;
  std::string model;
  double created_at = 0;
  std::shared_ptr<std::atomic<bool>> cancel_event = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<platform::HttpResponse> response;
};

class StreamJobBoard {
 public:
  // Registers a new running job under a new id, then removes every finished job
  // created more than STREAM_JOB_KEEP_SECONDS before `now` (seconds since the epoch).
  std::string start(double now);

  // The job's stop flag; nothing when the job is gone.
  std::optional<ai::StopFlag> stop_flag(const std::string& id);
  // Notes, once the job's turn is set up, its approval policy and the client's
  // provider and model.
  void describe(const std::string& id, std::string approval_policy, std::string provider,
                std::string model);
  // Adds a visible piece to a running job; empty pieces are ignored.
  void append(const std::string& id, const std::string& piece);
  // The job's one ending: with an answer, stopped, or failed (stopped when its
  // flag was set before the failure).
  void finish_answered(const std::string& id, std::string content, json::array actions);
  void finish_cancelled(const std::string& id);
  void finish_failed(const std::string& id, const std::string& message);
  // The reader's open response (or null once it stops reading). A response of a
  // job that is gone or already told to stop is closed at once.
  void register_response(const std::string& id,
                         const std::shared_ptr<platform::HttpResponse>& response);

  // The poll answer: pending pieces (each delivered once) and the job's fields;
  // nothing for an unknown id.
  std::optional<json::object> poll(const std::string& id);
  // Tells a running job to stop and closes its open response; false for an
  // unknown or finished job.
  bool cancel(const std::string& id);
  // Tells every running job to stop, as cancel does, and every job started later
  // to stop at once: at exit, so no worker keeps reading an answer nobody will see.
  void cancel_all();

  std::size_t size();

 private:
  template <class Change>
  void change_running(const std::string& id, Change&& change);

  std::mutex lock_;
  std::map<std::string, StreamJob, std::less<>> jobs_;
  bool stopping_ = false;
};

}  // namespace quillmoor::assistant
