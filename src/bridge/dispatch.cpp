#include "bridge/dispatch.h"

#include <map>

#include "bridge/desktop_api.h"
#include "core/user_error.h"

namespace quillmoor::bridge {

namespace {

using Table = std::map<std::string, Handler, std::less<>>;

const Table& table() {
  static const Table calls = {
      {"get_state", [](DesktopApi& api, const json::array&) -> json::value {
         return api.get_state();
       }},
  };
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
