#include "bridge/call_table.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

void add_state_calls(CallTable& table) {
  table["get_state"] = [](DesktopApi& api, const json::array&) -> json::value {
    return api.get_state();
  };
}

}  // namespace quillmoor::bridge
