#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

void add_account_calls(CallTable& calls) {
  using Api = DesktopApi;
  calls.add("get_auth_state", &Api::get_auth_state, Style::raising);
  calls.add("register_account", &Api::register_account, Style::envelope);
  calls.add("login_account", &Api::login_account, Style::envelope);
  calls.add("logout_account", &Api::logout_account, Style::envelope);
  calls.add("update_account", &Api::update_account, Style::envelope);
  calls.add("choose_account_avatar", &Api::choose_account_avatar, Style::envelope);
  calls.add("remove_account_avatar", &Api::remove_account_avatar, Style::envelope);
}

}  // namespace quillmoor::bridge
