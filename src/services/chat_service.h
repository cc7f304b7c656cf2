// The assistant's conversation: the history the page keeps in the notebook,
// answers whole or streamed, and the actions the user approves with their undo.
// The prompt is built from copies; the model is asked without any lock. The undo
// lock and the context lock are taken before the notebook's, never after, and
// never together.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "assistant/action_execution.h"
#include "assistant/context_index.h"
#include "assistant/conversation_store.h"
#include "assistant/stream_jobs.h"
#include "core/json.h"
#include "core/worker_pool.h"
#include "platform/paths.h"
#include "services/assistant_settings_service.h"
#include "services/notebook_service.h"
#include "services/window_service.h"

namespace quillmoor::services {

class ChatService {
 public:
  ChatService(const platform::Locations& locations, NotebookService& notebook,
              AssistantSettingsService& settings, WindowService& window, core::WorkerPool& workers);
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

  // Conversations: envelope calls. The current conversation is the one whose plain
  // history the notebook keeps; opening, creating or deleting one, and saving the
  // current one, put its plain history there (saved without a backup).
  json::object list_conversations(const json::value& query);
  json::object get_conversation(const json::value& id);
  json::object create_conversation();
  json::object open_conversation(const json::value& id);
  json::object rename_conversation(const json::value& id, const json::value& title);
  json::object delete_conversation(const json::value& id);
  json::object save_conversation(const json::value& payload);
  // Writes one conversation as Markdown where the user chooses.
  json::object export_conversation(const json::value& id);

  // Asks every running answer, and the index's first reading of the notebook, to
  // stop; their workers end soon after.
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
  // The notebook's context for `query` from the index, brought in step first when
  // the notebook changed; notes the model settings stored with it in `setup`.
  std::string agent_context(const json::object& config, std::string_view query, TurnSetup& setup);
  // The index's first reading of the notebook, on a worker after the first question.
  void read_context_index();
  // The notebook's version (get_state_version), which changes with every change.
  std::uint64_t notebook_version();
  // The first use of the conversations makes one from the notebook's history.
  void start_conversations_locked();
  // Puts the plain history of `messages` into the notebook.
  void keep_history(const json::array& messages);
  // {ok, current, items} of the conversations as they are now.
  json::object listing_locked(std::string_view query);

  const platform::Locations& locations_;
  NotebookService& notebook_;
  AssistantSettingsService& settings_;
  WindowService& window_;
  core::WorkerPool& workers_;
  // Taken before the notebook's lock, never after.
  std::mutex conversations_lock_;
  assistant::ConversationStore conversations_;
  // The snapshots that undo the last ten actions; in memory only.
  std::mutex undo_lock_;
  assistant::UndoRing undo_ring_;
  // What the assistant's retrieval keeps between questions, whether it has read
  // the whole notebook once, and the notebook's version it was last brought in
  // step with. The lock is taken before the notebook's.
  std::mutex context_lock_;
  assistant::ContextIndex context_index_;
  bool context_warming_ = false;
  bool context_ready_ = false;
  std::uint64_t context_version_ = 0;
  std::atomic<bool> stopping_ = false;
  // The streaming jobs, shared with their workers.
  std::shared_ptr<assistant::StreamJobBoard> stream_jobs_ =
      std::make_shared<assistant::StreamJobBoard>();
};

}  // namespace quillmoor::services
