// The account calls: each takes the lock, runs the account rule, copies the
// account name into the notebook and answers with the account state.
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "account/account_requests.h"
#include "account/avatar_files.h"
#include "bridge/desktop_api.h"
#include "bridge/envelope.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/user_error.h"
#include "notebook/editing.h"
#include "platform/media_types.h"
#include "platform/path_inside.h"

namespace quillmoor::bridge {

namespace {

constexpr const char* kSignInFirst = messages::SIGN_IN_FIRST;
constexpr const char* kPictureFilter = "图片 (*.png;*.jpg;*.jpeg;*.webp;*.bmp)";

json::object succeeded(json::object state) { return Envelope::ok({{"state", std::move(state)}}); }

json::object failed(const std::string& message, json::object state) {
  return Envelope::refused(message, {{"state", std::move(state)}});
}

}  // namespace

json::object DesktopApi::_public_auth_state() {
  std::lock_guard guard(_lock);
  json::object state = _auth.state();
  if (json::value& user = state["user"]; user.is_object()) {
    json::object& profile = user.get_object();
    const std::string stored = core::as_text(profile["avatar_path"]);
    profile.erase("avatar_path");
    // The stored path may have been edited by hand: only a picture in the avatar
    // folder is shown, never a file it points at elsewhere.
    const std::optional<fs::path> path =
        stored.empty()
            ? std::nullopt
            : platform::real_path_inside(fs::path(stored), _locations.account_avatar_dir);
    profile["avatar"] = path ? platform::picture_data_url(*path) : "";
  }
  return state;
}

json::object DesktopApi::get_auth_state() { return _public_auth_state(); }

namespace {

// One account change under the lock: the store operation, the account state,
// the name copied into the notebook (saved with a backup), then the log line.
// Failures become the envelope with the account state as it is afterwards.
json::object account_change(DesktopApi& api, const std::function<void()>& change,
                            const std::function<void()>& copy_name, const char* success_line,
                            const char* failure_prefix) {
  try {
    change();
    json::object state = api._public_auth_state();
    copy_name();
    core::log_event(success_line);
    return succeeded(std::move(state));
  } catch (const std::exception& failure) {
    if (failure_prefix != nullptr) core::log_event(std::string(failure_prefix) + failure.what());
    return failed(failure.what(), api._public_auth_state());
  }
}

}  // namespace

json::object DesktopApi::register_account(const json::value& payload) {
  std::lock_guard guard(_lock);
  return account_change(
      *this, [&] { account::register_from_request(_auth, payload); },
      [this] { _copy_account_name(); }, "Local account registered",
      "Account registration rejected: ");
}

json::object DesktopApi::login_account(const json::value& payload) {
  std::lock_guard guard(_lock);
  return account_change(
      *this, [&] { account::login_from_request(_auth, payload); }, [this] { _copy_account_name(); },
      "Local account signed in", "Account login rejected: ");
}

json::object DesktopApi::update_account(const json::value& payload) {
  std::lock_guard guard(_lock);
  return account_change(
      *this, [&] { account::update_from_request(_auth, payload); },
      [this] { _copy_account_name(); }, "Local account updated", nullptr);
}

json::object DesktopApi::logout_account() {
  std::lock_guard guard(_lock);
  // Signing out leaves the notebook as it is.
  return account_change(
      *this, [&] { _auth.logout(); }, [] {}, "Local account signed out", nullptr);
}

void DesktopApi::_copy_account_name() {
  std::lock_guard guard(_lock);
  const std::string name = account::signed_in_text(_auth.state(), "name");
  _commit([&](json::object& doc) { notebook::update_user(doc, json::object{{"name", name}}); });
}

json::object DesktopApi::choose_account_avatar() {
  if (!window()) return failed(WINDOW_NOT_READY, _public_auth_state());
  if (!with_lock([&] { return account::signed_in(_auth.state()); })) {
    return failed(kSignInFirst, _public_auth_state());
  }

  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpenFile;
  request.file_types = {kPictureFilter};
  const DialogAnswer answer = ask_file_dialog(window(), request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow) {
    return failed(WINDOW_NOT_READY, _public_auth_state());
  }
  if (!answer.chosen()) return succeeded(_public_auth_state());

  // Checking and copying the picture is slow work and runs outside the lock.
  // A file that cannot be examined or copied fails the call with the system's message.
  const fs::path source(answer.first());
  std::string extension;
  try {
    extension = account::check_avatar_source(source);
  } catch (const UserError& refused) {
    return failed(refused.what(), _public_auth_state());
  }
  const fs::path folder = fs::absolute(_locations.account_avatar_dir);
  const fs::path staged = account::stage_avatar_copy(folder, source);

  std::lock_guard guard(_lock);
  const json::object store_state = _auth.state();
  if (!account::signed_in(store_state)) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return failed(kSignInFirst, _public_auth_state());
  }
  const fs::path target =
      account::place_avatar(folder, staged, account::signed_in_text(store_state, "id"), extension);
  _auth.set_avatar(json::string(target.string()));
  account::delete_old_avatar(folder, account::signed_in_text(store_state, "avatar_path"), target);
  return succeeded(_public_auth_state());
}

json::object DesktopApi::remove_account_avatar() {
  std::lock_guard guard(_lock);
  json::object store_state = _auth.state();
  if (!account::signed_in(store_state)) return failed(kSignInFirst, _public_auth_state());
  _auth.set_avatar("");
  account::delete_old_avatar(_locations.account_avatar_dir,
                             account::signed_in_text(store_state, "avatar_path"), std::nullopt);
  return succeeded(_public_auth_state());
}

}  // namespace quillmoor::bridge
