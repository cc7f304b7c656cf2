#include "bridge/dispatch.h"

#include "bridge/call_table.h"
#include "bridge/desktop_api.h"
#include "core/user_error.h"

namespace quillmoor::bridge {

namespace {

const CallTable& table() {
  static const CallTable calls = [] {
    CallTable all;
    add_state_calls(all);
    add_notebook_calls(all);
    add_agent_settings_calls(all);
    add_account_calls(all);
    add_status_calls(all);
    add_backup_calls(all);
    add_window_calls(all);
    return all;
  }();
  return calls;
}

}  // namespace

const json::value& arg(const json::array& args, std::size_t index) {
  static const json::value null_value;
  return index < args.size() ? args[index] : null_value;
}

bool is_bridge_call(std::string_view name) { return table().contains(name); }

std::vector<std::string> bridge_call_names() {
  std::vector<std::string> names;
  for (const auto& [name, handler] : table()) names.push_back(name);
  return names;
}

json::value dispatch(DesktopApi& api, std::string_view name, const json::array& args) {
  auto it = table().find(name);
  if (it == table().end()) throw UserError("未知的桥接调用：" + std::string(name));
  return it->second(api, args);
}

}  // namespace quillmoor::bridge
