// The page's account requests read into the store's operations, and the
// signed-in account as the store state shows it.
#pragma once

#include <string>
#include <string_view>

#include "account/auth_store.h"
#include "core/json.h"

namespace quillmoor::account {

// Each takes the page's payload (an object, else "请求参数格式不正确"); a
// missing "remember" means remember the sign-in.
void register_from_request(LocalAuthStore& store, const json::value& payload);
void login_from_request(LocalAuthStore& store, const json::value& payload);
void update_from_request(LocalAuthStore& store, const json::value& payload);

bool signed_in(const json::object& store_state);
// A text of the signed-in user ("id", "name", "avatar_path"); "" when nobody is signed in.
std::string signed_in_text(const json::object& store_state, std::string_view key);

}  // namespace quillmoor::account
