// The assistant's calls: the conversation history and asking the assistant.
#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"
#include "core/json_rules.h"
#include "notebook/assistant_records.h"

namespace quillmoor::bridge {

json::array DesktopApi::get_copilot_history() {
  std::lock_guard guard(_lock);
  const json::value* stored = core::member(_data, "copilot_history");
  return stored != nullptr && stored->is_array() ? stored->get_array() : json::array();
}

bool DesktopApi::save_copilot_history(const json::value& payload) {
  const json::value* messages = core::member(core::object_view(payload), "messages");
  json::array history = notebook::normalize_copilot_history(messages ? *messages : json::value());
  _commit([&](json::object& doc) { doc["copilot_history"] = std::move(history); },
          /*create_backup=*/false);
  return true;
}

bool DesktopApi::clear_copilot_history() {
  _commit([](json::object& doc) { doc["copilot_history"] = json::array(); },
          /*create_backup=*/false);
  return true;
}

void add_assistant_calls(CallTable& calls) {
  using Api = DesktopApi;
  calls.add("get_copilot_history", &Api::get_copilot_history, Style::raising);
  // A save that fails ends the call with its failure.
  calls.add("save_copilot_history", &Api::save_copilot_history, Style::raising);
  calls.add("clear_copilot_history", &Api::clear_copilot_history, Style::raising);
  calls.add("copilot_chat", &Api::copilot_chat, Style::envelope);
  calls.add("start_copilot_stream", &Api::start_copilot_stream, Style::envelope);
  calls.add("poll_copilot_stream", &Api::poll_copilot_stream, Style::envelope);
  calls.add("cancel_copilot_stream", &Api::cancel_copilot_stream, Style::boolean);
  calls.add("execute_agent_action", &Api::execute_agent_action, Style::envelope);
  calls.add("undo_agent_action", &Api::undo_agent_action, Style::envelope);
}

}  // namespace quillmoor::bridge
