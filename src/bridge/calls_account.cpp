#include "bridge/call_table.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

void add_account_calls(CallTable& table) {
  using Api = DesktopApi;
  auto none = [&](const char* name, json::object (Api::*method)()) {
    table[name] = [method](Api& api, const json::array&) -> json::value { return (api.*method)(); };
  };
  auto payload = [&](const char* name, json::object (Api::*method)(const json::value&)) {
    table[name] = [method](Api& api, const json::array& args) -> json::value {
      return (api.*method)(arg(args, 0));
    };
  };
  none("get_auth_state", &Api::get_auth_state);
  payload("register_account", &Api::register_account);
  payload("login_account", &Api::login_account);
  none("logout_account", &Api::logout_account);
  payload("update_account", &Api::update_account);
  none("choose_account_avatar", &Api::choose_account_avatar);
  none("remove_account_avatar", &Api::remove_account_avatar);
}

}  // namespace quillmoor::bridge
