#include "services/chat_service.h"

#include <chrono>
#include <optional>

#include "agent/agent_config.h"
#include "agent/agent_skills.h"
#include "ai/provider_client.h"
#include "assistant/action_tags.h"
#include "assistant/agent_context.h"
#include "assistant/chat_turn.h"
#include "assistant/conversation.h"
#include "assistant/system_prompt.h"
#include "assistant/undo_record.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/text.h"
#include "notebook/assistant_records.h"
#include "services/envelope.h"
#include "tools/tool_dispatch.h"

namespace quillmoor::services {

namespace {

constexpr std::size_t kQueryLimit = 1000;

constexpr const char* kBadAction = messages::BAD_ACTION;
constexpr const char* kActionsOff = "小Quillmoor工具与操作已停用";
constexpr const char* kReadOnly = "当前小Quillmoor配置为只读模式";
constexpr const char* kCannotUndo = "该操作已无法撤销";

double seconds_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string query_of(const json::array& messages) {
  return core::cp_cut(core::as_text(messages.back().as_object().at("content")), kQueryLimit);
}

}  // namespace

ChatService::ChatService(const platform::Locations& locations, NotebookService& notebook,
                         AssistantSettingsService& settings, core::WorkerPool& workers)
    : locations_(locations),
      notebook_(notebook),
      settings_(settings),
      workers_(workers),
      undo_ring_(locations.undo_file) {}

json::array ChatService::get_copilot_history() {
  return notebook_.read([](const json::object& doc) {
    const json::value* stored = core::member(doc, "copilot_history");
    return stored != nullptr && stored->is_array() ? stored->get_array() : json::array();
  });
}

bool ChatService::save_copilot_history(const json::value& payload) {
  const json::value* messages = core::member(core::object_view(payload), "messages");
  json::array history = notebook::normalize_copilot_history(messages ? *messages : json::value());
  notebook_.commit([&](json::object& doc) { doc["copilot_history"] = std::move(history); },
                   /*create_backup=*/false);
  return true;
}

bool ChatService::clear_copilot_history() {
  notebook_.commit([](json::object& doc) { doc["copilot_history"] = json::array(); },
                   /*create_backup=*/false);
  return true;
}

ChatService::TurnSetup ChatService::setup_for(std::string_view query) {
  const json::object config = settings_.config_copy();
  const std::string instructions =
      agent::build_instruction_context(config, locations_.agent_skills_dir);
  TurnSetup setup;
  setup.agent = config.at("agent").as_object();
  notebook_.read([&](const json::object& doc) {
    setup.ai_config = core::object_view(core::stored_or(doc, "ai_config", nullptr));
    setup.system_prompt = assistant::agent_system_prompt(
        config, instructions, assistant::build_agent_context(doc, config, query));
  });
  return setup;
}

json::object ChatService::copilot_chat(const json::value& payload) {
  try {
    const json::array messages = assistant::prepare_copilot_messages(payload);
    TurnSetup setup = setup_for(query_of(messages));
    ai::AIProviderClient client(setup.ai_config);
    const std::string raw = client.chat(messages, setup.system_prompt);
    assistant::ChatAnswer answer = assistant::finish_answer(raw, setup.agent, messages);
    return Envelope::ok({{"content", std::move(answer.content)},
                         {"actions", std::move(answer.actions)},
                         {"approval_policy", setup.agent.at("approval_policy")},
                         {"provider", client.provider()},
                         {"model", client.model()}});
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "copilot_chat"));
  }
}

json::object ChatService::start_copilot_stream(const json::value& payload) {
  try {
    assistant::StreamTurn turn;
    turn.messages = assistant::prepare_copilot_messages(payload);
    TurnSetup setup = setup_for(query_of(turn.messages));
    turn.ai_config = std::move(setup.ai_config);
    turn.system_prompt = std::move(setup.system_prompt);
    turn.agent = std::move(setup.agent);
    std::string id =
        stream_jobs_->start(core::as_text(turn.agent.at("approval_policy")), seconds_now());
    assistant::start_stream_worker(stream_jobs_, id, std::move(turn), workers_);
    return Envelope::ok({{"job_id", id}});
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "start_copilot_stream"));
  }
}

json::object ChatService::poll_copilot_stream(const json::value& job_id) {
  std::optional<json::object> state = stream_jobs_->poll(core::as_text(job_id));
  if (!state) return Envelope::refused(assistant::NO_SUCH_STREAM_JOB);
  return Envelope::ok(std::move(*state));
}

bool ChatService::cancel_copilot_stream(const json::value& job_id) {
  return stream_jobs_->cancel(core::as_text(job_id));
}

void ChatService::stop_streams() { stream_jobs_->cancel_all(); }

json::object ChatService::execute_agent_action(const json::value& payload) {
  const json::value* given = core::member(core::object_view(payload), "action");
  std::optional<json::object> action =
      assistant::validate_approved_action(given != nullptr ? *given : json::value());
  if (!action) return Envelope::refused(kBadAction);
  const json::object config = settings_.config_copy();
  const json::object& agent = config.at("agent").as_object();
  const json::value* enabled = core::member(agent, "enable_actions");
  if (enabled == nullptr || *enabled != json::value(true)) return Envelope::refused(kActionsOff);

  if (assistant::is_read_only_tool(*action)) {
    std::string output;
    try {
      output = tools::execute_read_only_tool(*action, config);
    } catch (const std::exception& failure) {
      return Envelope::refused(page_message(failure, "execute_agent_action"));
    }
    return Envelope::ok({{"state", notebook_.public_state()}, {"tool_output", std::move(output)}});
  }
  if (agent::writes_refused(agent)) {
    return Envelope::refused(kReadOnly);
  }

  // The action, its snapshot and its undo record are one unit: nothing else
  // changes the notebook between the snapshot and the last step.
  std::lock_guard guard(undo_lock_);
  std::optional<assistant::UndoEntry> undo;
  json::object answer = notebook_.hold([&](NotebookService::Unit& unit) {
    json::object& document = unit.document();
    json::object snapshot = assistant::undo_snapshot(document);
    try {
      assistant::execute_validated_agent_action(*action, document,
                                                [&](const auto& change) { unit.commit(change); });
    } catch (const std::exception& failure) {
      const std::string message = page_message(failure, "execute_agent_action");
      assistant::restore_snapshot(document, snapshot);
      try {
        unit.save(false);
      } catch (const std::exception& restore_failure) {
        // The notebook in memory is as before the action and the next save writes
        // it; until then the file holds the steps that succeeded.
        core::log_event(std::string("Agent action roll-back could not be saved: ") +
                        restore_failure.what());
      }
      return Envelope::refused(message);
    }
    undo = assistant::UndoEntry{std::nullopt, assistant::undo_record(snapshot, document)};
    undo->snapshot = std::move(snapshot);
    return Envelope::ok({{"state", unit.public_state()}});
  });
  if (undo) answer["undo_token"] = undo_ring_.store(std::move(*undo));
  return answer;
}

json::object ChatService::undo_agent_action(const json::value& token) {
  std::lock_guard guard(undo_lock_);
  const std::string key = core::as_text(token);
  const assistant::UndoEntry* undo = undo_ring_.find(key);
  if (undo == nullptr) return Envelope::refused(kCannotUndo);
  return notebook_.hold([&](NotebookService::Unit& unit) {
    // A save that fails fails the call and keeps the token for another try. An
    // action of this run puts its arrays back as they were just before it; one of
    // an earlier run has only its record, which puts back what it changed.
    unit.commit(
        [&](json::object& doc) {
          if (undo->snapshot) {
            assistant::restore_snapshot(doc, *undo->snapshot);
          } else {
            assistant::apply_undo_record(doc, undo->record);
          }
        },
        /*create_backup=*/false);
    undo_ring_.take(key);
    return Envelope::ok({{"state", unit.public_state()}});
  });
}

}  // namespace quillmoor::services
