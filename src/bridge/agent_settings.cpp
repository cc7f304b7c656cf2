// The model and agent settings calls: each takes the lock, applies the rules of
// agent/model_settings, and saves the agent configuration file and the notebook.
#include <filesystem>
#include <system_error>

#include "agent/model_settings.h"
#include "ai/connection_test.h"
#include "bridge/desktop_api.h"
#include "bridge/envelope.h"
#include "core/json_rules.h"
#include "notebook/assistant_records.h"
#include "platform/paths.h"

namespace quillmoor::bridge {

namespace {

// The stored ai_config, or null when the notebook has none.
json::value stored_ai(const json::object& document) {
  return core::stored_or(document, "ai_config", nullptr);
}

}  // namespace

// Returns a copy, so callers can read the configuration after the lock is released, for example
// while a tool runs.
json::object DesktopApi::agent_config_copy() {
  std::lock_guard guard(_lock);
  return _agent_config;
}

void DesktopApi::_sync_ai_config_from_agent() {
  std::lock_guard guard(_lock);
  json::value synced = notebook::normalize_ai_config(
      agent::ai_config_with_agent_model(stored_ai(_data), _agent_config));
  // When the synced value already matches, nothing is changed or marked; otherwise
  // _file_holds_data is cleared after the change.
  if (core::stored_or(_data, "ai_config", nullptr) == synced) return;
  _data["ai_config"] = std::move(synced);
  _file_holds_data = false;
}

void DesktopApi::_commit_settings(const json::object& agent_config,
                                  const std::function<void(json::object&)>& change) {
  std::lock_guard guard(_lock);
  const json::object before = _agent_config;
  // The agent file is written first, and the value that save returns is kept, so _agent_config
  // matches the file. The notebook change runs second and already sees the new configuration.
  _agent_config = _agent_store.save(agent_config);
  try {
    _commit(change);
  } catch (...) {
    // The notebook kept its settings, so the file goes back to match them.
    _agent_config = before;
    try {
      _agent_store.save(before);
    } catch (const std::exception&) {
      // The next start reads the file as it is now; the notebook's failure is the one to report.
    }
    throw;
  }
}

json::object DesktopApi::get_ai_settings() {
  std::lock_guard guard(_lock);
  return notebook::public_ai_config(stored_ai(_data));
}

json::object DesktopApi::get_agent_config() {
  std::lock_guard guard(_lock);
  return agent::agent_config_view(_agent_config, stored_ai(_data), _agent_store.path());
}

json::object DesktopApi::update_ai_settings(const json::value& payload_value) {
  std::lock_guard guard(_lock);
  const json::object& payload = core::object_view(payload_value);
  // The new ai section is worked out once and used for both writes, so the agent configuration and
  // the notebook's ai_config come from the same value.
  const json::object ai = agent::updated_ai_config(stored_ai(_data), payload);
  _commit_settings(agent::agent_config_with_ai(_agent_config, ai),
                   [&](json::object& doc) { doc["ai_config"] = ai; });
  return notebook::public_ai_config(ai);
}

json::object DesktopApi::update_agent_config(const json::value& payload_value) {
  std::lock_guard guard(_lock);
  const json::object& payload = core::object_view(payload_value);
  _commit_settings(agent::merged_agent_config(_agent_config, payload), [&](json::object& doc) {
    json::object ai = notebook::normalize_ai_config(stored_ai(doc));
    agent::apply_api_key_change(ai, payload);
    // At this point _agent_config is already the merged configuration saved by _commit_settings,
    // so the notebook takes its model from the new settings.
    doc["ai_config"] = agent::ai_config_with_agent_model(ai, _agent_config);
  });
  return get_agent_config();
}

json::value DesktopApi::choose_agent_workspace_folder() {
  if (!window()) return Envelope::refused(WINDOW_NOT_READY);
  // Only the starting folder is read under the lock; the dialog runs without it, so other calls
  // are not held while the user chooses.
  std::string start = with_lock(
      [&] { return core::as_text(_agent_config.at("agent").as_object().at("workspace_root")); });
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kFolder;
  request.directory = start.empty() ? platform::home_dir().string() : start;
  const DialogAnswer answer = ask_file_dialog(window(), request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow)
    return Envelope::refused(WINDOW_NOT_READY);
  // A cancelled dialog is not an error: it answers with the unchanged configuration view.
  if (!answer.chosen()) return get_agent_config();

  std::error_code ec;
  // canonical turns the choice into an absolute path and fails on a path that does not exist;
  // is_directory then refuses a file.
  std::filesystem::path folder = std::filesystem::canonical(answer.first(), ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    return Envelope::refused("选择的工作区无效");
  }
  std::lock_guard guard(_lock);
  json::object agent = _agent_config.at("agent").as_object();
  agent["workspace_root"] = folder.string();
  return update_agent_config(json::object{{"agent", std::move(agent)}});
}

bool DesktopApi::open_agent_config() {
  {
    std::lock_guard guard(_lock);
    // Rewrites the file in normalised form, and brings it back if it was deleted. A
    // file that cannot be written fails the call with the system's message.
    _agent_config = _agent_store.save(_agent_config);
  }
  std::shared_ptr<Window> bound = window();
  // Only the desktop's refusal to open the file answers false.
  try {
    // False when no window is bound or the desktop refuses; an exception from the save above still
    // reaches the caller.
    return bound != nullptr && bound->open_with_default_app(_agent_store.path().string());
  } catch (const std::exception&) {
    return false;
  }
}

json::object DesktopApi::test_ai_connection() {
  // The config is copied under the lock and the network test runs outside it, so a slow provider
  // does not block other calls.
  json::object ai = with_lock([&] { return notebook::normalize_ai_config(stored_ai(_data)); });
  try {
    return Envelope::ok(ai::try_connection(ai));
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "test_ai_connection"));
  }
}

json::object DesktopApi::diagnose_agent_config() {
  const std::string config_path = _agent_store.path().string();
  try {
    std::lock_guard guard(_lock);
    _agent_config = _agent_store.load();
    _sync_ai_config_from_agent();
    json::object settings = get_ai_settings();
    // The file has just been reloaded from disk and pushed into the notebook's ai_config, so the
    // issues describe the file as it is now; any failure becomes an answer with ok false and that
    // message as the only issue.
    json::array issues = agent::agent_config_issues(settings);
    bool ok = issues.empty();
    return json::object{{"ok", ok},
                        {"issues", std::move(issues)},
                        {"config_path", config_path},
                        {"provider", settings.at("provider")},
                        {"model", settings.at("model")}};
  } catch (const std::exception& failure) {
    return json::object{
        {"ok", false}, {"issues", json::array{failure.what()}}, {"config_path", config_path}};
  }
}

}  // namespace quillmoor::bridge
