// Carrying out an action the user approved, and undoing it. A tool runs outside
// the lock; a write action runs under it as one unit with its snapshot.
#include "agent/agent_config.h"
#include "assistant/action_execution.h"
#include "assistant/action_tags.h"
#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"
#include "bridge/envelope.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/messages.h"
#include "tools/tool_dispatch.h"

namespace quillmoor::bridge {

namespace {

constexpr const char* kBadAction = messages::BAD_ACTION;
constexpr const char* kActionsOff = "小Quillmoor工具与操作已停用";
constexpr const char* kReadOnly = "当前小Quillmoor配置为只读模式";
constexpr const char* kCannotUndo = "该操作已无法撤销";

}  // namespace

json::object DesktopApi::execute_agent_action(const json::value& payload) {
  const json::value* given = core::member(core::object_view(payload), "action");
  std::optional<json::object> action =
      assistant::validate_approved_action(given != nullptr ? *given : json::value());
  if (!action) return Envelope::refused(kBadAction);
  const json::object config = agent_config_copy();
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
    return Envelope::ok({{"state", with_lock([&] { return _public_state(); })},
                         {"tool_output", std::move(output)}});
  }
  if (agent::writes_refused(agent)) {
    return Envelope::refused(kReadOnly);
  }

  std::lock_guard guard(_lock);
  const json::object snapshot = assistant::undo_snapshot(_data);
  try {
    assistant::execute_validated_agent_action(*action, _data,
                                              [&](const auto& change) { _commit(change); });
  } catch (const std::exception& failure) {
    const std::string message = page_message(failure, "execute_agent_action");
    assistant::restore_snapshot(_data, snapshot);
    try {
      _save(false);
    } catch (const std::exception& restore_failure) {
      // The notebook in memory is as before the action and the next save writes
      // it; until then the file holds the steps that succeeded.
      core::log_event(std::string("Agent action roll-back could not be saved: ") +
                      restore_failure.what());
    }
    return Envelope::refused(message);
  }
  const std::string token = _undo_ring.store(snapshot);
  return Envelope::ok({{"state", _public_state()}, {"undo_token", token}});
}

json::object DesktopApi::undo_agent_action(const json::value& token) {
  std::lock_guard guard(_lock);
  const std::string key = core::as_text(token);
  const json::object* snapshot = _undo_ring.find(key);
  if (snapshot == nullptr) return Envelope::refused(kCannotUndo);
  // A save that fails fails the call and keeps the token for another try.
  _commit([&](json::object& doc) { assistant::restore_snapshot(doc, *snapshot); },
          /*create_backup=*/false);
  _undo_ring.take(key);
  return Envelope::ok({{"state", _public_state()}});
}

}  // namespace quillmoor::bridge
