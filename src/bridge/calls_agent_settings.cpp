#include "bridge/call_table.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

void add_agent_settings_calls(CallTable& table) {
  table["get_ai_settings"] = [](DesktopApi& api, const json::array&) -> json::value {
    return api.get_ai_settings();
  };
  table["get_agent_config"] = [](DesktopApi& api, const json::array&) -> json::value {
    return api.get_agent_config();
  };
  table["update_ai_settings"] = [](DesktopApi& api, const json::array& args) -> json::value {
    return api.update_ai_settings(arg(args, 0));
  };
  table["update_agent_config"] = [](DesktopApi& api, const json::array& args) -> json::value {
    return api.update_agent_config(arg(args, 0));
  };
  table["choose_agent_workspace_folder"] = [](DesktopApi& api, const json::array&) {
    return api.choose_agent_workspace_folder();
  };
  // The payload is ignored, and may be left out.
  table["test_ai_connection"] = [](DesktopApi& api, const json::array&) -> json::value {
    return api.test_ai_connection();
  };
  // A file that cannot be written fails the call; a desktop that does not open it
  // answers false.
  table["open_agent_config"] = [](DesktopApi& api, const json::array&) -> json::value {
    return api.open_agent_config();
  };
  table["diagnose_agent_config"] = [](DesktopApi& api, const json::array&) -> json::value {
    return api.diagnose_agent_config();
  };
}

}  // namespace quillmoor::bridge
