// One turn of the assistant: the model's answer turned into what the page
// receives, asked for whole or streamed by a worker of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "assistant/stream_jobs.h"
#include "core/json.h"
#include "core/worker_pool.h"

namespace quillmoor::assistant {

struct ChatAnswer {
  std::string content;
  json::array actions;
};

// The action tags taken out of the answer, write actions nobody asked for
// dropped, a missed web search added (with `agent`, the agent section of the
// configuration, and the prepared messages).
ChatAnswer finish_answer(std::string_view raw_answer, const json::object& agent,
                         const json::array& messages);

// What a stream's worker works from: copies taken when its turn is set up,
// which later changes of the settings do not reach.
struct StreamTurn {
  json::object ai_config;
  json::array messages;
  std::string system_prompt;
  json::object agent;
};

// Sets up a stream's turn: the prompt and what it is asked with. It runs on the
// stream's worker, so starting a stream never waits for it; a failure ends the
// job failed with its text, as a failing model request does.
using StreamSetUp = std::function<StreamTurn()>;

// The worker of job `id`: sets up its turn, reads the stream, hands the board
// what may be shown, and ends the job exactly once (answered, stopped or
// failed). A job stopped before its turn is ready never asks the model.
void run_copilot_stream(const std::shared_ptr<StreamJobBoard>& board, const std::string& id,
                        const StreamSetUp& set_up);

// Runs run_copilot_stream on a worker of `workers`, its thread named after the job
// while it runs. When the job cannot be handed over, it ends failed and the
// failure is thrown.
void start_stream_worker(std::shared_ptr<StreamJobBoard> board, const std::string& id,
                         StreamSetUp set_up, core::WorkerPool& workers);

}  // namespace quillmoor::assistant
