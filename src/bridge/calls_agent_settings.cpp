#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

void add_agent_settings_calls(CallTable& calls) {
  using Api = DesktopApi;
  calls.add("get_ai_settings", &Api::get_ai_settings, Style::raising);
  calls.add("get_agent_config", &Api::get_agent_config, Style::raising);
  calls.add("update_ai_settings", &Api::update_ai_settings, Style::raising);
  calls.add("update_agent_config", &Api::update_agent_config, Style::raising);
  calls.add("choose_agent_workspace_folder", &Api::choose_agent_workspace_folder, Style::raising);
  // The payload is ignored, and may be left out.
  calls.add("test_ai_connection", &Api::test_ai_connection, Style::envelope);
  // A file that cannot be written fails the call; a desktop that does not open it
  // answers false.
  calls.add("open_agent_config", &Api::open_agent_config, Style::raising);
  calls.add("diagnose_agent_config", &Api::diagnose_agent_config, Style::envelope);
  calls.add("get_agent_skill_state", &Api::get_agent_skill_state, Style::envelope);
  calls.add("install_agent_skill", &Api::install_agent_skill, Style::envelope);
  calls.add("set_agent_skill_enabled", &Api::set_agent_skill_enabled, Style::envelope);
  calls.add("remove_agent_skill", &Api::remove_agent_skill, Style::envelope);
}

}  // namespace quillmoor::bridge
