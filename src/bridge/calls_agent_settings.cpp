#include "bridge/call_styles.h"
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
  table["open_agent_config"] = [](DesktopApi& api, const json::array&) -> json::value {
    return boolean_call([&] { return api.open_agent_config(); });
  };
  table["diagnose_agent_config"] = [](DesktopApi& api, const json::array&) -> json::value {
    return api.diagnose_agent_config();
  };
}

}  // namespace quillmoor::bridge
