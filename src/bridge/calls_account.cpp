/*
 * Registers the account calls answered by AccountService. get_auth_state is raising, so its
 * failure fails the call, while every other account call answers an envelope that carries its
 * expected refusals.
 */
#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_account_calls(CallTable& calls) {
  using Account = services::AccountService;
  calls.add("get_auth_state", &Account::get_auth_state, Style::raising);
  calls.add("register_account", &Account::register_account, Style::envelope);
  calls.add("login_account", &Account::login_account, Style::envelope);
  calls.add("logout_account", &Account::logout_account, Style::envelope);
  calls.add("update_account", &Account::update_account, Style::envelope);
  calls.add("choose_account_avatar", &Account::choose_account_avatar, Style::envelope);
  calls.add("remove_account_avatar", &Account::remove_account_avatar, Style::envelope);
}

}  // namespace quillmoor::bridge
