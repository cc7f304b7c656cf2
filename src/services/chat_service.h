// The assistant's conversation: the history the page keeps in the notebook,
// answers whole or streamed, and the actions the user approves with their undo.
// The prompt is built from copies; the model is asked without any lock. The undo
// lock is taken before the notebook's, never after.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "assistant/action_execution.h"
#include "assistant/stream_jobs.h"
#include "core/json.h"
#include "core/worker_pool.h"
#include "platform/paths.h"
#include "services/assistant_settings_service.h"
#include "services/notebook_service.h"

namespace quillmoor::services {

class ChatService {
 public:
  ChatService(const platform::Locations& locations, NotebookService& notebook,
              AssistantSettingsService& settings, core::WorkerPool& workers);
  ChatService(const ChatService&) = delete;
  ChatService& operator=(const ChatService&) = delete;

  // The conversation history the page keeps in the notebook; saved without a
  // dated backup.
  json::array get_copilot_history();
  bool save_copilot_history(const json::value& payload);
  bool clear_copilot_history();
  // Asking the assistant: whole, or streamed through a job the page polls.
  json::object copilot_chat(const json::value& payload);
  json::object start_copilot_stream(const json::value& payload);
  json::object poll_copilot_stream(const json::value& job_id);
  bool cancel_copilot_stream(const json::value& job_id);
  // Carrying out an action the user approved (a tool's output, or a write action
  // with its undo token), and undoing one of the last ten.
  json::object execute_agent_action(const json::value& payload);
  json::object undo_agent_action(const json::value& token);

  // Asks every running answer to stop; their workers end soon after.
  void stop_streams();

 private:
  // What a turn is asked with: the model settings, the system prompt for the
  // question and the agent section, from copies taken now.
  struct TurnSetup {
    json::object ai_config;
    std::string system_prompt;
    json::object agent;
  };
  TurnSetup setup_for(std::string_view query);

  const platform::Locations& locations_;
  NotebookService& notebook_;
  AssistantSettingsService& settings_;
  core::WorkerPool& workers_;
  // The snapshots that undo the last ten actions; in memory only.
  std::mutex undo_lock_;
  assistant::UndoRing undo_ring_;
  // The streaming jobs, shared with their workers.
  std::shared_ptr<assistant::StreamJobBoard> stream_jobs_ =
      std::make_shared<assistant::StreamJobBoard>();
};

}  // namespace quillmoor::services
