/*
 * Keeps the state of streamed answers that run in the background and are read by polling. start
 * registers a job under a new UUID, and the worker appends chunks and ends the job once through
 * one of the finish calls. The page drains chunks with poll and can cancel. Every method works
 * under one mutex. Cancelling sets the shared atomic flag that stop_flag hands to the worker and
 * closes the job's registered HTTP response, always outside the lock. Finished jobs stay pollable
 * until a later start prunes them.
 */
#include "assistant/stream_jobs.h"

#include "core/uuid.h"

namespace quillmoor::assistant {

namespace {

void close_quietly(const std::shared_ptr<platform::HttpResponse>& response) {
  if (!response) return;
  try {
    // Only std::exception is caught. A null pointer is skipped above, so the responses gathered in
    // cancel_all may include empty ones.
    response->close();
  } catch (const std::exception&) {
    // A response that cannot be closed is dropped with the job anyway.
  }
}

}  // namespace

std::string StreamJobBoard::start(double now) {
  std::lock_guard guard(lock_);
  std::string id = core::new_uuid();
  StreamJob job;
  job.created_at = now;
  // After cancel_all, every new job starts with its cancel flag set, so late work is refused at
  // once.
  if (stopping_) job.cancel_event->store(true);
  jobs_.emplace(id, std::move(job));
  // Pruning happens only here and only for done jobs. Unfinished jobs stay, however old.
  std::erase_if(jobs_, [&](const auto& entry) {
    return entry.second.done && entry.second.created_at < now - STREAM_JOB_KEEP_SECONDS;
  });
  return id;
}

std::optional<ai::StopFlag> StreamJobBoard::stop_flag(const std::string& id) {
  std::lock_guard guard(lock_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  // The flag shares the job's atomic, so a later cancel or cancel_all reaches the worker holding
  // it.
  return ai::StopFlag(it->second.cancel_event);
}

void StreamJobBoard::describe(const std::string& id, std::string approval_policy,
                              std::string provider, std::string model) {
  std::lock_guard guard(lock_);
  auto it = jobs_.find(id);
  // Unlike the finish calls, this also updates a job that is already done.
  if (it == jobs_.end()) return;
  it->second.approval_policy = std::move(approval_policy);
  it->second.provider = std::move(provider);
  it->second.model = std::move(model);
}

template <class Change>
void StreamJobBoard::change_running(const std::string& id, Change&& change) {
  std::lock_guard guard(lock_);
  auto it = jobs_.find(id);
  // Once done is set, later appends and finish calls are ignored, so the first finish decides the
  // outcome.
  if (it != jobs_.end() && !it->second.done) change(it->second);
}

void StreamJobBoard::append(const std::string& id, const std::string& piece) {
  if (piece.empty()) return;
  change_running(id, [&](StreamJob& job) { job.chunks.push_back(piece); });
}

void StreamJobBoard::finish_answered(const std::string& id, std::string content,
                                     json::array actions) {
  change_running(id, [&](StreamJob& job) {
    job.content = std::move(content);
    job.actions = std::move(actions);
    job.done = true;
  });
}

void StreamJobBoard::finish_cancelled(const std::string& id) {
  change_running(id, [](StreamJob& job) {
    job.cancelled = true;
    job.done = true;
  });
}

void StreamJobBoard::finish_failed(const std::string& id, const std::string& message) {
  change_running(id, [&](StreamJob& job) {
    // A failure after cancel was requested is reported as cancelled and keeps no error text.
    if (job.cancel_event->load()) {
      job.cancelled = true;
    } else {
      job.error = message;
    }
    job.done = true;
  });
}

void StreamJobBoard::register_response(const std::string& id,
                                       const std::shared_ptr<platform::HttpResponse>& response) {
  std::shared_ptr<platform::HttpResponse> to_close;
  {
    std::lock_guard guard(lock_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) {
      // The job is gone or was already cancelled, so the response is closed at once instead of
      // being left open.
      to_close = response;
    } else {
      it->second.response = response;
      if (it->second.cancel_event->load()) to_close = response;
    }
  }
  close_quietly(to_close);
}

std::optional<json::object> StreamJobBoard::poll(const std::string& id) {
  std::lock_guard guard(lock_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  StreamJob& job = it->second;
  json::array chunks;
  // Chunks are moved out and cleared, so each piece reaches exactly one poll.
  for (std::string& piece : job.chunks) chunks.emplace_back(std::move(piece));
  job.chunks.clear();
  return json::object{{"chunks", std::move(chunks)},
                      {"done", job.done},
                      {"cancelled", job.cancelled},
                      {"error", job.error},
                      {"actions", job.done ? job.actions : json::array()},
                      {"content", job.done ? job.content : std::string()},
                      {"approval_policy", job.approval_policy},
                      {"provider", job.provider},
                      {"model", job.model}};
}

bool StreamJobBoard::cancel(const std::string& id) {
  std::shared_ptr<platform::HttpResponse> response;
  {
    std::lock_guard guard(lock_);
    auto it = jobs_.find(id);
    // Returns false for an unknown or finished job and leaves it unchanged.
    if (it == jobs_.end() || it->second.done) return false;
    it->second.cancel_event->store(true);
    response = it->second.response;
  }
  // Closing outside the lock keeps a slow close from blocking other callers of the board.
  close_quietly(response);
  return true;
}

void StreamJobBoard::cancel_all() {
  std::vector<std::shared_ptr<platform::HttpResponse>> responses;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    for (auto& [id, job] : jobs_) {
      if (job.done) continue;
      job.cancel_event->store(true);
      responses.push_back(job.response);
    }
  }
  for (const auto& response : responses) close_quietly(response);
}

std::size_t StreamJobBoard::size() {
  std::lock_guard guard(lock_);
  return jobs_.size();
}

}  // namespace quillmoor::assistant
