#include "bridge/call_table.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

// Work status, settings, focus and the daily report: raising calls.
void add_status_calls(CallTable& table) {
  using Api = DesktopApi;
  auto one = [&](const char* name, json::object (Api::*method)(const json::value&)) {
    table[name] = [method](Api& api, const json::array& args) -> json::value {
      return (api.*method)(arg(args, 0));
    };
  };
  one("set_work_status", &Api::set_work_status);
  one("add_work_status", &Api::add_work_status);
  one("remove_work_status", &Api::remove_work_status);
  one("update_settings", &Api::update_settings);
  table["complete_focus_session"] = [](Api& api, const json::array& args) -> json::value {
    return api.complete_focus_session(arg(args, 0), arg(args, 1));
  };
  table["generate_daily_report"] = [](Api& api, const json::array&) -> json::value {
    return json::string(api.generate_daily_report());
  };
}

}  // namespace quillmoor::bridge
