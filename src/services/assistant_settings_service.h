// The assistant's settings: the agent configuration file, the model settings the
// notebook keeps in step with it (the key stays protected in the notebook), and
// the prompt skills. Its lock is taken before the notebook's, never after.
#pragma once

#include <functional>
#include <mutex>

#include "agent/agent_config.h"
#include "core/json.h"
#include "platform/paths.h"
#include "services/notebook_service.h"
#include "services/window_service.h"

namespace quillmoor::services {

class AssistantSettingsService {
 public:
  // Loads the agent configuration and copies its model section into the notebook's
  // model settings, in memory only.
  AssistantSettingsService(const platform::Locations& locations, NotebookService& notebook,
                           WindowService& window);
  AssistantSettingsService(const AssistantSettingsService&) = delete;
  AssistantSettingsService& operator=(const AssistantSettingsService&) = delete;

  // A copy of the agent configuration in force.
  json::object config_copy();
  // The notebook's model settings as stored, with the protected key.
  json::object stored_ai_config();

  json::object get_ai_settings();
  json::object get_agent_config();
  json::object update_ai_settings(const json::value& payload);
  json::object update_agent_config(const json::value& payload);
  // The configuration view, or an envelope when no folder could be taken.
  json::value choose_agent_workspace_folder();
  bool open_agent_config();
  json::object test_ai_connection();
  json::object diagnose_agent_config();
  // Whether the chosen provider can answer now and what a local Ollama offers
  // (ai::assistant_setup), as an envelope.
  json::object check_assistant_setup();
  // {ok, provider, model, models, recent}: the models the chosen provider offers and
  // the ones it was set to recently, newest first; or the provider's failure.
  json::object list_provider_models();

  // Prompt skills: envelope calls answering with the skill state {ok, items,
  // workspace_instructions}. The files are copied, listed and deleted without the
  // lock; reading enabled_skills, changing it and saving it is one step under the
  // lock, so two skill calls at once never lose each other's change.
  json::object get_agent_skill_state();
  json::object install_agent_skill();
  json::object set_agent_skill_enabled(const json::value& payload);
  json::object remove_agent_skill(const json::value& skill_id);

 private:
  void sync_ai_config_locked();
  json::object get_agent_config_locked();
  json::object update_agent_config_locked(const json::value& payload);
  // Saves `agent_config` as the agent configuration file, then commits `change` to
  // the notebook; when the notebook cannot be saved, the file and the configuration
  // in force go back to what they were.
  void commit_settings_locked(const json::object& agent_config, const Change& change);
  // Puts the model in force at the front of the recent models and saves them;
  // a file that cannot be written is only logged.
  void note_model_locked();
  // The new enabled list from the current one, saved as update_agent_config does.
  void change_enabled_skills(const std::function<json::array(json::array)>& change);

  const platform::Locations& locations_;
  NotebookService& notebook_;
  WindowService& window_;
  std::mutex lock_;
  agent::AgentConfigStore store_;
  json::object config_;
  // {provider, model} of the models in force lately, newest first.
  json::array recent_models_;
};

}  // namespace quillmoor::services
