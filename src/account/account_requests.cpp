/*
 * Turns the page's JSON payloads into calls on LocalAuthStore and reads the signed-in user back
 * out of the store's state object. Each handler first insists on an object payload, then passes
 * each member to the store as found, with missing members passed as null.
 */
#include "account/account_requests.h"

#include "core/json_rules.h"

namespace quillmoor::account {

namespace {

// Absent means remember; a present value counts by its truthiness.
bool remember_of(const json::object& payload) {
  const json::value* remember = core::member(payload, "remember");
  return remember == nullptr || core::truthy(*remember);
}

// Returns a reference to a static null when the key is missing, so the reference stays valid after
// the call.
const json::value& value_of(const json::object& payload, std::string_view key) {
  static const json::value null_value;
  const json::value* value = core::member(payload, key);
  return value != nullptr ? *value : null_value;
}

}  // namespace

void register_from_request(LocalAuthStore& store, const json::value& payload) {
  const json::object& given = core::require_object(payload);
  store.register_account(value_of(given, "name"), value_of(given, "email"),
                         value_of(given, "password"), remember_of(given));
}

void login_from_request(LocalAuthStore& store, const json::value& payload) {
  const json::object& given = core::require_object(payload);
  store.login(value_of(given, "email"), value_of(given, "password"), remember_of(given));
}

void update_from_request(LocalAuthStore& store, const json::value& payload) {
  const json::object& given = core::require_object(payload);
  store.update_account(value_of(given, "name"), value_of(given, "current_password"),
                       value_of(given, "new_password"));
}

bool signed_in(const json::object& store_state) {
  return store_state.at("authenticated").as_bool();
}

std::string signed_in_text(const json::object& store_state, std::string_view key) {
  const json::value& user = store_state.at("user");
  // The state's "user" is null when nobody is signed in, which gives empty text.
  if (!user.is_object()) return "";
  return core::as_text(user.get_object().at(key));
}

}  // namespace quillmoor::account
