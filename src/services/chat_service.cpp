/*
 * Serves the assistant chat. History calls keep copilot_history in the notebook, and each turn
 * builds a system prompt from one copy of the agent configuration plus notebook context, then runs
 * through the provider client either on the calling thread or as a stream job polled by id.
 * Context comes from an index that a worker fills a part at a time; until it is ready each
 * question reads the notebook whole. Approved actions run under undo_lock_ inside one notebook
 * hold and leave an undo token, and conversation calls run under conversations_lock_, mirroring
 * the current conversation into copilot_history.
 */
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
#include "core/files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "notebook/assistant_records.h"
#include "services/envelope.h"
#include "tools/tool_dispatch.h"

namespace quillmoor::services {

namespace {

// The question is the last message's content, cut to this many by core::cp_cut before it picks
// notebook context.
constexpr std::size_t kQueryLimit = 1000;

constexpr const char* kBadAction = messages::BAD_ACTION;
constexpr const char* kActionsOff = "小Quillmoor工具与操作已停用";
constexpr const char* kReadOnly = "当前小Quillmoor配置为只读模式";
constexpr const char* kCannotUndo = "该操作已无法撤销";

// Wall-clock seconds since the epoch, as the stream job's start time.
double seconds_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Uses back(), so the prepared messages must not be empty, and the last one must be an object with
// content.
std::string query_of(const json::array& messages) {
  return core::cp_cut(core::as_text(messages.back().as_object().at("content")), kQueryLimit);
}

}  // namespace

ChatService::ChatService(const platform::Locations& locations, NotebookService& notebook,
                         AssistantSettingsService& settings, WindowService& window,
                         core::WorkerPool& workers)
    : locations_(locations),
      notebook_(notebook),
      settings_(settings),
      window_(window),
      workers_(workers),
      conversations_(locations.conversations_dir),
      undo_ring_(locations.undo_file) {}

// A missing or non-array history reads as an empty array.
json::array ChatService::get_copilot_history() {
  return notebook_.read([](const json::object& doc) {
    const json::value* stored = core::member(doc, "copilot_history");
    return stored != nullptr && stored->is_array() ? stored->get_array() : json::array();
  });
}

// Answers true whenever it returns; a failed save propagates as an exception. The history is saved
// without a backup, as are the other history writes here.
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
  setup.system_prompt =
      assistant::agent_system_prompt(config, instructions, agent_context(config, query, setup));
  return setup;
}

std::string ChatService::agent_context(const json::object& config, std::string_view query,
                                       TurnSetup& setup) {
  // warm_up is decided under context_lock_, but the submission happens after the lock is released;
  // context_warming_ makes only the first question before the index is ready submit the reader.
  bool warm_up = false;
  std::string context;
  {
    std::lock_guard guard(context_lock_);
    // Taken before the notebook is read: a change in between only makes the next
    // question look at the notebook again.
    const std::uint64_t version = notebook_version();
    context = notebook_.read([&](const json::object& doc) {
      setup.ai_config = core::object_view(core::stored_or(doc, "ai_config", nullptr));
      const core::CivilTime now = core::local_civil_now();
      // Until the index has read the notebook, a question reads it whole as before,
      // and the index is read after it, a part at a time.
      if (!context_ready_) {
        warm_up = !context_warming_;
        return assistant::build_agent_context(doc, config, query, now);
      }
      // The index is refreshed only when the notebook's version moved since it last caught up.
      if (version != context_version_) {
        context_index_.refresh(doc);
        context_version_ = version;
      }
      return context_index_.context(doc, config, query, now);
    });
    if (warm_up) context_warming_ = true;
  }
  if (warm_up) {
    try {
      workers_.submit([this] { read_context_index(); });
    } catch (const std::exception&) {
      // Only while the program ends: the questions left read the notebook whole.
    }
  }
  return context;
}

// Each pass holds context_lock_ and the notebook for up to kItemsAtATime items, then releases both
// so questions and saves can run between parts. read_ahead answers the next position until nothing
// is left. If stopping_ is set first, context_ready_ stays false and context_warming_ stays true,
// so questions keep reading the notebook whole.
void ChatService::read_context_index() {
  // About 10 ms of the notebook's lock at a time on a large notebook.
  constexpr std::size_t kItemsAtATime = 1000;
  std::size_t next = 0;
  while (!stopping_) {
    std::lock_guard guard(context_lock_);
    const std::uint64_t version = notebook_version();
    const bool read = notebook_.read([&](const json::object& doc) {
      if (const auto after = context_index_.read_ahead(doc, next, kItemsAtATime)) {
        next = *after;
        return false;
      }
      // What changed meanwhile is read now, so the next question finds the index
      // in step.
      context_index_.refresh(doc);
      return true;
    });
    if (read) {
      // The version was taken before this last pass, so a change after it is caught by the next
      // question's refresh.
      context_version_ = version;
      context_ready_ = true;
      return;
    }
  }
}

std::uint64_t ChatService::notebook_version() {
  return notebook_.get_state_version().at("version").to_number<std::uint64_t>();
}

// The whole turn runs on the calling thread; any failure, the provider's included, becomes a
// refusal through page_message.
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
    json::array messages = assistant::prepare_copilot_messages(payload);
    // The job id exists before any slow work, so the caller gets it at once; setting up the turn,
    // the context build included, runs later on the job's worker.
    std::string id = stream_jobs_->start(seconds_now());
    // Called once, on the job's worker.
    auto set_up = [this, messages = std::move(messages)]() mutable {
      try {
        TurnSetup setup = setup_for(query_of(messages));
        return assistant::StreamTurn{std::move(setup.ai_config), std::move(messages),
                                     std::move(setup.system_prompt), std::move(setup.agent)};
      } catch (const std::exception& failure) {
        page_message(failure, "start_copilot_stream");  // logs a system failure
        throw;
      }
    };
    assistant::start_stream_worker(stream_jobs_, id, std::move(set_up), workers_);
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

// stopping_ makes read_context_index stop at its next pass; every stream job is then cancelled.
void ChatService::stop_streams() {
  stopping_ = true;
  stream_jobs_->cancel_all();
}

// Checks run in order: the action must validate, enable_actions must be exactly JSON true,
// read-only tools then run without a snapshot or undo token, and only other actions face the
// read-only setting.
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
  // hold gives the unit for the whole call, and each step commits through it. On a failure the
  // snapshot is put back in memory and saved without a backup, and the call is refused with the
  // step's failure message.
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
    // The record is computed while the snapshot is still intact, and only then is the snapshot
    // moved into the entry.
    undo = assistant::UndoEntry{std::nullopt, assistant::undo_record(snapshot, document)};
    undo->snapshot = std::move(snapshot);
    return Envelope::ok({{"state", unit.public_state()}});
  });
  // The token is stored after the notebook unit is released but still under undo_lock_, so no undo
  // can look for it before it exists.
  if (undo) answer["undo_token"] = undo_ring_.store(std::move(*undo));
  return answer;
}

json::object ChatService::undo_agent_action(const json::value& token) {
  std::lock_guard guard(undo_lock_);
  const std::string key = core::as_text(token);
  // The entry pointer stays valid while undo_lock_ is held, since the ring is changed only under
  // it in these calls.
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

// Caller holds conversations_lock_. The first conversation call seeds the store from the
// notebook's copilot history.
void ChatService::start_conversations_locked() {
  if (!conversations_.started()) conversations_.start_from(get_copilot_history(), core::now_text());
}

void ChatService::keep_history(const json::array& messages) {
  // The notebook's copilot_history mirrors the current conversation in plain form, saved without a
  // backup.
  json::array history = assistant::plain_history(messages);
  notebook_.commit([&](json::object& doc) { doc["copilot_history"] = std::move(history); },
                   /*create_backup=*/false);
}

json::object ChatService::listing_locked(std::string_view query) {
  return Envelope::ok(
      {{"current", conversations_.current()}, {"items", conversations_.list(query)}});
}

namespace {

// Runs a conversation call, answering its failure as a refusal.
template <class Work>
json::object conversation_call(std::string_view name, Work&& work) {
  try {
    return work();
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, name));
  }
}

const json::array& messages_of(const json::object& conversation) {
  return conversation.at("messages").as_array();
}

}  // namespace

json::object ChatService::list_conversations(const json::value& query) {
  return conversation_call("list_conversations", [&] {
    std::lock_guard guard(conversations_lock_);
    start_conversations_locked();
    // A query that is not a string lists with an empty query.
    return listing_locked(query.is_string() ? std::string_view(query.get_string()) : "");
  });
}

json::object ChatService::get_conversation(const json::value& id) {
  return conversation_call("get_conversation", [&] {
    std::lock_guard guard(conversations_lock_);
    start_conversations_locked();
    // A null id asks for the current conversation.
    const std::string wanted = id.is_null() ? conversations_.current() : core::as_text(id);
    return Envelope::ok({{"conversation", conversations_.get(wanted)}});
  });
}

json::object ChatService::create_conversation() {
  return conversation_call("create_conversation", [&] {
    std::lock_guard guard(conversations_lock_);
    start_conversations_locked();
    json::object conversation = conversations_.create(core::now_text());
    // The notebook's history is emptied, matching a conversation with no messages yet.
    keep_history(json::array());
    return Envelope::ok(
        {{"current", conversations_.current()}, {"conversation", std::move(conversation)}});
  });
}

json::object ChatService::open_conversation(const json::value& id) {
  return conversation_call("open_conversation", [&] {
    std::lock_guard guard(conversations_lock_);
    start_conversations_locked();
    json::object conversation = conversations_.open(core::as_text(id));
    // The opened conversation's messages become the notebook's history.
    keep_history(messages_of(conversation));
    return Envelope::ok(
        {{"current", conversations_.current()}, {"conversation", std::move(conversation)}});
  });
}

json::object ChatService::rename_conversation(const json::value& id, const json::value& title) {
  return conversation_call("rename_conversation", [&] {
    std::lock_guard guard(conversations_lock_);
    start_conversations_locked();
    conversations_.rename(core::as_text(id), core::as_text(title));
    return listing_locked("");
  });
}

json::object ChatService::delete_conversation(const json::value& id) {
  return conversation_call("delete_conversation", [&] {
    std::lock_guard guard(conversations_lock_);
    start_conversations_locked();
    // The conversation that remove answers with supplies both the new history and the answer's
    // conversation field; the listing is taken after the removal.
    json::object conversation = conversations_.remove(core::as_text(id), core::now_text());
    keep_history(messages_of(conversation));
    json::object answer = listing_locked("");
    answer["conversation"] = std::move(conversation);
    return answer;
  });
}

json::object ChatService::save_conversation(const json::value& payload_value) {
  return conversation_call("save_conversation", [&] {
    const json::object& payload = core::object_view(payload_value);
    const json::value* messages = core::member(payload, "messages");
    // A missing or non-array messages field is refused as a bad request before the lock is taken.
    if (messages == nullptr || !messages->is_array()) throw UserError(messages::BAD_REQUEST);
    std::optional<std::string> title;
    // A title that is not a string is ignored, so save gets no title.
    if (const json::value* given = core::member(payload, "title"); given && given->is_string()) {
      title = std::string(given->get_string());
    }
    const std::string id = core::text_or_default(payload, "id", "");
    std::lock_guard guard(conversations_lock_);
    start_conversations_locked();
    json::object saved = conversations_.save(id, messages->get_array(), title, core::now_text());
    // Only a save of the current conversation reaches the notebook's history; saving another
    // leaves it as it is.
    if (id == conversations_.current()) keep_history(messages->get_array());
    return Envelope::ok(std::move(saved));
  });
}

json::object ChatService::export_conversation(const json::value& id) {
  return conversation_call("export_conversation", [&]() -> json::object {
    json::object conversation;
    {
      // The conversation is copied under the lock, which is released before the save dialog opens.
      std::lock_guard guard(conversations_lock_);
      start_conversations_locked();
      conversation = conversations_.get(core::as_text(id));
    }
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::kSave;
    request.file_types = {"Markdown 文档 (*.md)"};
    // The suggested name comes from the title through core::safe_file_name with a fallback name,
    // plus .md.
    request.save_filename =
        core::safe_file_name(core::text_or_default(conversation, "title", ""), "对话") + ".md";
    const DialogAnswer answer = window_.ask_file_dialog(request);
    if (answer.outcome == DialogAnswer::Outcome::kNoWindow)
      return Envelope::refused(WINDOW_NOT_READY);
    // A cancelled dialog answers ok false with cancelled true rather than a refusal message.
    if (!answer.chosen()) return json::object{{"ok", false}, {"cancelled", true}};
    const std::filesystem::path target(answer.first());
    core::write_user_file(target, assistant::conversation_markdown(conversation));
    return Envelope::ok({{"filename", target.filename().string()}});
  });
}

}  // namespace quillmoor::services
