#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_agent_settings_calls(CallTable& calls) {
  using Settings = services::AssistantSettingsService;
  calls.add("get_ai_settings", &Settings::get_ai_settings, Style::raising);
  calls.add("get_agent_config", &Settings::get_agent_config, Style::raising);
  calls.add("update_ai_settings", &Settings::update_ai_settings, Style::raising);
  calls.add("update_agent_config", &Settings::update_agent_config, Style::raising);
  calls.add("choose_agent_workspace_folder", &Settings::choose_agent_workspace_folder,
            Style::raising);
  // The payload is ignored, and may be left out.
  calls.add("test_ai_connection", &Settings::test_ai_connection, Style::envelope);
  // A file that cannot be written fails the call; a desktop that does not open it
  // answers false.
  calls.add("open_agent_config", &Settings::open_agent_config, Style::raising);
  calls.add("diagnose_agent_config", &Settings::diagnose_agent_config, Style::envelope);
  calls.add("check_assistant_setup", &Settings::check_assistant_setup, Style::envelope);
  calls.add("list_provider_models", &Settings::list_provider_models, Style::envelope);
  calls.add("get_agent_skill_state", &Settings::get_agent_skill_state, Style::envelope);
  calls.add("install_agent_skill", &Settings::install_agent_skill, Style::envelope);
  calls.add("set_agent_skill_enabled", &Settings::set_agent_skill_enabled, Style::envelope);
  calls.add("remove_agent_skill", &Settings::remove_agent_skill, Style::envelope);
}

}  // namespace quillmoor::bridge
