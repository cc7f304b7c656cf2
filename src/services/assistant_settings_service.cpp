// The assistant's settings: each call applies the rules of agent/model_settings
// and saves the agent configuration file and the notebook; the prompt skills.
#include "services/assistant_settings_service.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "agent/agent_skills.h"
#include "agent/model_settings.h"
#include "ai/connection_test.h"
#include "ai/model_listing.h"
#include "ai/provider_client.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/messages.h"
#include "notebook/assistant_records.h"
#include "services/envelope.h"

namespace quillmoor::services {

namespace {

constexpr const char* kNoSuchSkill = messages::NO_SUCH_SKILL;

// How long the chat waits for a provider's model list or a local Ollama.
constexpr std::chrono::milliseconds kProbeTimeout{3000};
// Length cap of the recent models list, the model in force included: with eight stored and a new
// one noted, the new one goes first and the last of the eight drops out.
constexpr std::size_t kRecentModelsKept = 8;

// The document's ai_config as stored, or null when it has none.
json::value stored_ai(const json::object& document) {
  return core::stored_or(document, "ai_config", nullptr);
}

// Entries that are not strings are skipped, so a hand-edited list cannot put a number among the
// ids.
std::vector<std::string> as_ids(const json::array& list) {
  std::vector<std::string> ids;
  for (const json::value& id : list) {
    if (id.is_string()) ids.emplace_back(id.get_string());
  }
  return ids;
}

}  // namespace

AssistantSettingsService::AssistantSettingsService(const platform::Locations& locations,
                                                   NotebookService& notebook, WindowService& window)
    : locations_(locations),
      notebook_(notebook),
      window_(window),
      store_(locations.agent_config_file) {
  // The lock is taken although no other thread can reach the object yet, so the _locked helpers
  // run under it as they expect.
  std::lock_guard guard(lock_);
  config_ = store_.load();
  sync_ai_config_locked();
  // A file that try_read_file cannot read, or whose text does not parse to an array, leaves the
  // list empty without an error.
  if (std::optional<std::string> text = core::try_read_file(locations.recent_models_file)) {
    std::optional<json::value> parsed = core::parse_json(*text);
    if (parsed && parsed->is_array()) recent_models_ = std::move(parsed->get_array());
  }
}

json::object AssistantSettingsService::config_copy() {
  std::lock_guard guard(lock_);
  return config_;
}

json::object AssistantSettingsService::stored_ai_config() {
  return notebook_.read([](const json::object& doc) { return core::object_view(stored_ai(doc)); });
}

// The stored model settings are combined with config_ by agent::ai_config_with_agent_model and
// normalised; the callback returns false when the result equals what is stored, telling adjust
// that nothing changed.
void AssistantSettingsService::sync_ai_config_locked() {
  notebook_.adjust([&](json::object& doc) {
    json::value synced =
        notebook::normalize_ai_config(agent::ai_config_with_agent_model(stored_ai(doc), config_));
    if (core::stored_or(doc, "ai_config", nullptr) == synced) return false;
    doc["ai_config"] = std::move(synced);
    return true;
  });
}

void AssistantSettingsService::commit_settings_locked(const json::object& agent_config,
                                                      const Change& change) {
  // config_ takes what save returns only once the file is written, so a failed save leaves config_
  // and the notebook untouched. Example: a notebook commit that throws after the file was written
  // puts back both the file and config_ before the original exception goes on.
  const json::object before = config_;
  config_ = store_.save(agent_config);
  try {
    notebook_.commit(change);
  } catch (...) {
    // The notebook kept its settings, so the file goes back to match them.
    config_ = before;
    try {
      store_.save(before);
    } catch (const std::exception&) {
      // The next start reads the file as it is now; the notebook's failure is the one to report.
    }
    // The notebook's exception is rethrown unchanged, whether or not the file could be restored.
    throw;
  }
}

// Reads only the notebook, so lock_ is not needed.
json::object AssistantSettingsService::get_ai_settings() {
  return notebook_.read(
      [](const json::object& doc) { return notebook::public_ai_config(stored_ai(doc)); });
}

json::object AssistantSettingsService::get_agent_config() {
  std::lock_guard guard(lock_);
  return get_agent_config_locked();
}

// Caller holds lock_; the notebook read happens inside it, in the lock order the header sets.
json::object AssistantSettingsService::get_agent_config_locked() {
  const json::value ai = notebook_.read([](const json::object& doc) { return stored_ai(doc); });
  return agent::agent_config_view(config_, ai, store_.path());
}

// The new model settings are built from the stored ones and the payload, then the same settings go
// into the agent file and, whole, into the notebook's ai_config.
json::object AssistantSettingsService::update_ai_settings(const json::value& payload_value) {
  std::lock_guard guard(lock_);
  const json::object& payload = core::object_view(payload_value);
  const json::object ai = agent::updated_ai_config(
      notebook_.read([](const json::object& doc) { return stored_ai(doc); }), payload);
  commit_settings_locked(agent::agent_config_with_ai(config_, ai),
                         [&](json::object& doc) { doc["ai_config"] = ai; });
  note_model_locked();
  return notebook::public_ai_config(ai);
}

json::object AssistantSettingsService::update_agent_config(const json::value& payload) {
  std::lock_guard guard(lock_);
  return update_agent_config_locked(payload);
}

json::object AssistantSettingsService::update_agent_config_locked(
    const json::value& payload_value) {
  const json::object& payload = core::object_view(payload_value);
  // When the notebook change runs, config_ already holds the newly saved configuration, so the
  // stored model settings are aligned with it after the payload's key change is applied.
  commit_settings_locked(agent::merged_agent_config(config_, payload), [&](json::object& doc) {
    json::object ai = notebook::normalize_ai_config(stored_ai(doc));
    agent::apply_api_key_change(ai, payload);
    doc["ai_config"] = agent::ai_config_with_agent_model(ai, config_);
  });
  note_model_locked();
  return get_agent_config_locked();
}

// The workspace in force is read under the lock, which is then released while the folder dialog is
// open.
json::value AssistantSettingsService::choose_agent_workspace_folder() {
  if (!window_.current()) return Envelope::refused(WINDOW_NOT_READY);
  std::string start;
  {
    std::lock_guard guard(lock_);
    start = core::as_text(config_.at("agent").as_object().at("workspace_root"));
  }
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kFolder;
  request.directory = start.empty() ? platform::home_dir().string() : start;
  const DialogAnswer answer = window_.ask_file_dialog(request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow)
    return Envelope::refused(WINDOW_NOT_READY);
  // A cancelled dialog answers with the unchanged configuration view rather than an envelope.
  if (!answer.chosen()) return get_agent_config();

  std::error_code ec;
  // canonical fails for a path that does not exist and otherwise resolves links and dot segments;
  // a path that resolves to something other than a folder is refused too.
  std::filesystem::path folder = std::filesystem::canonical(answer.first(), ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    return Envelope::refused("选择的工作区无效");
  }
  std::lock_guard guard(lock_);
  // The agent section is taken afresh from config_ under the lock, so changes made while the
  // dialog was open are kept and only workspace_root is replaced.
  json::object agent = config_.at("agent").as_object();
  agent["workspace_root"] = folder.string();
  return update_agent_config_locked(json::object{{"agent", std::move(agent)}});
}

bool AssistantSettingsService::open_agent_config() {
  {
    std::lock_guard guard(lock_);
    // Rewrites the file in normalised form, and brings it back if it was deleted. A
    // file that cannot be written fails the call with the system's message.
    config_ = store_.save(config_);
  }
  // The window is looked up after the lock is released; without one the call answers false.
  std::shared_ptr<Window> bound = window_.current();
  // Only the desktop's refusal to open the file answers false.
  try {
    return bound != nullptr && bound->open_with_default_app(store_.path().string());
  } catch (const std::exception&) {
    return false;
  }
}

json::object AssistantSettingsService::test_ai_connection() {
  // Reads the notebook and tries the connection without lock_; any failure becomes a refusal
  // through page_message.
  json::object ai = notebook::normalize_ai_config(stored_ai_config());
  try {
    return Envelope::ok(ai::try_connection(ai));
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "test_ai_connection"));
  }
}

// Caller holds lock_. Example: recent [A, B, C] with B now in force becomes [B, A, C]; with A in
// force nothing is written; with no model set nothing changes.
void AssistantSettingsService::note_model_locked() {
  const json::object ai = notebook::normalize_ai_config(stored_ai_config());
  const json::object now{{"provider", ai.at("provider")}, {"model", ai.at("model")}};
  if (core::as_text(now.at("model")).empty()) return;
  if (!recent_models_.empty() && recent_models_.front() == json::value(now)) return;
  json::array recent{now};
  for (json::value& earlier : recent_models_) {
    // Every earlier entry equal to the model now in force is dropped, so it appears once, at the
    // front.
    if (earlier != json::value(now) && recent.size() < kRecentModelsKept) {
      recent.push_back(std::move(earlier));
    }
  }
  recent_models_ = std::move(recent);
  try {
    core::write_file_atomic(locations_.recent_models_file, core::to_json_compact(recent_models_));
  } catch (const std::exception& failure) {
    core::log_event(std::string("Recent models could not be saved: ") + failure.what());
  }
}

json::object AssistantSettingsService::check_assistant_setup() {
  return Envelope::ok(ai::assistant_setup(stored_ai_config(), kProbeTimeout));
}

json::object AssistantSettingsService::list_provider_models() {
  // The recent models are filtered to this provider under the lock; the listing runs after it is
  // released, with kProbeTimeout passed for both client settings.
  const json::object ai = notebook::normalize_ai_config(stored_ai_config());
  const std::string provider = core::as_text(ai.at("provider"));
  json::array recent;
  {
    std::lock_guard guard(lock_);
    for (const json::value& item : recent_models_) {
      const json::object* fields = item.if_object();
      if (fields != nullptr && core::stored_or(*fields, "provider", "") == json::value(provider)) {
        // An entry without a model contributes an empty string.
        recent.push_back(core::stored_or(*fields, "model", ""));
      }
    }
  }
  try {
    json::array models;
    for (std::string& name :
         ai::AIProviderClient(ai, {kProbeTimeout, kProbeTimeout}).list_models()) {
      models.emplace_back(std::move(name));
    }
    return Envelope::ok({{"provider", provider},
                         {"model", ai.at("model")},
                         {"models", std::move(models)},
                         {"recent", std::move(recent)}});
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "list_provider_models"));
  }
}

// Reloads the agent file from disk and syncs the notebook with it before checking. get_ai_settings
// takes only the notebook's lock, so calling it under lock_ keeps the lock order. Any failure
// answers ok false with the failure as the only issue, and no provider or model.
json::object AssistantSettingsService::diagnose_agent_config() {
  const std::string config_path = store_.path().string();
  try {
    std::lock_guard guard(lock_);
    config_ = store_.load();
    sync_ai_config_locked();
    json::object settings = get_ai_settings();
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

// Reading enabled_skills, computing the new list and saving it all happen under one hold of lock_;
// the payload carries only enabled_skills inside agent.
void AssistantSettingsService::change_enabled_skills(
    const std::function<json::array(json::array)>& change) {
  std::lock_guard guard(lock_);
  json::array enabled = config_.at("agent").as_object().at("enabled_skills").as_array();
  update_agent_config_locked(
      json::object{{"agent", json::object{{"enabled_skills", change(std::move(enabled))}}}});
}

// The enabled ids and the workspace root are copied under the lock; the skill folder and workspace
// files are then read without it.
json::object AssistantSettingsService::get_agent_skill_state() {
  std::vector<std::string> enabled;
  std::string root;
  {
    std::lock_guard guard(lock_);
    const json::object& agent = config_.at("agent").as_object();
    enabled = as_ids(agent.at("enabled_skills").as_array());
    root = core::as_text(agent.at("workspace_root"));
  }
  return Envelope::ok(
      {{"items", agent::list_installed_skills(locations_.agent_skills_dir, enabled)},
       {"workspace_instructions", agent::discover_workspace_instructions(root)}});
}

// The folder dialog starts at the home directory. A skill that installs but cannot be enabled
// stays installed while the call is refused.
json::object AssistantSettingsService::install_agent_skill() {
  if (!window_.current()) return Envelope::refused(WINDOW_NOT_READY);
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kFolder;
  request.directory = platform::home_dir().string();
  const DialogAnswer answer = window_.ask_file_dialog(request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow) {
    return Envelope::refused(WINDOW_NOT_READY);
  }
  if (!answer.chosen()) return get_agent_skill_state();
  try {
    const json::object installed =
        agent::install_prompt_skill(answer.first(), locations_.agent_skills_dir);
    const std::string id = core::as_text(installed.at("id"));
    change_enabled_skills(
        [&](json::array enabled) { return agent::enabled_after_install(enabled, id); });
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "install_agent_skill"));
  }
  return get_agent_skill_state();
}

json::object AssistantSettingsService::set_agent_skill_enabled(const json::value& payload_value) {
  const json::object& payload = core::object_view(payload_value);
  const std::string id = core::text_or_default(payload, "skill_id", "");
  const json::value* enabled_value = core::member(payload, "enabled");
  // A missing enabled field counts as false, so the call disables the skill.
  const bool enable = enabled_value != nullptr && core::truthy(*enabled_value);
  const json::array installed = agent::list_installed_skills(locations_.agent_skills_dir, {});
  // The id must match an installed skill's id; the installed list here is built with no enabled
  // ids.
  const bool known = std::any_of(installed.begin(), installed.end(), [&](const json::value& item) {
    return item.as_object().at("id") == json::value(id);
  });
  if (!known) return Envelope::refused(kNoSuchSkill);
  // Saving the configuration may fail the call.
  change_enabled_skills([&](json::array enabled) {
    // Removing the id before appending it keeps it from appearing twice. Example: [a, b] with a
    // enabled again becomes [b, a]; with a disabled, [b].
    enabled.erase(std::remove(enabled.begin(), enabled.end(), json::value(id)), enabled.end());
    if (enable) enabled.emplace_back(id);
    return enabled;
  });
  return get_agent_skill_state();
}

json::object AssistantSettingsService::remove_agent_skill(const json::value& skill_id) {
  const std::string id = core::as_text(skill_id);
  try {
    // The skill's files are deleted first; the id is then dropped from enabled_skills, and the
    // configuration is saved even when it was not enabled.
    agent::remove_prompt_skill(locations_.agent_skills_dir, id);
    change_enabled_skills([&](json::array enabled) {
      enabled.erase(std::remove(enabled.begin(), enabled.end(), json::value(id)), enabled.end());
      return enabled;
    });
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "remove_agent_skill"));
  }
  return get_agent_skill_state();
}

}  // namespace quillmoor::services
