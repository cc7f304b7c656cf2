// The account calls: each takes the lock, runs the account rule, copies the
// account name into the notebook and answers with the account state.
#include "services/account_service.h"

#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "account/account_requests.h"
#include "account/avatar_files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/user_error.h"
#include "notebook/editing.h"
#include "platform/media_types.h"
#include "platform/path_inside.h"
#include "services/envelope.h"

namespace quillmoor::services {

namespace {

constexpr const char* kSignInFirst = messages::SIGN_IN_FIRST;
// File filter for the avatar dialog, offering png, jpg, jpeg, webp and bmp files.
constexpr const char* kPictureFilter = "图片 (*.png;*.jpg;*.jpeg;*.webp;*.bmp)";

// Both helpers put the account state under the key "state" of the envelope, for success and
// refusal alike.
json::object succeeded(json::object state) { return Envelope::ok({{"state", std::move(state)}}); }

json::object failed(const std::string& message, json::object state) {
  return Envelope::refused(message, {{"state", std::move(state)}});
}

}  // namespace

// Only auth_ is built here, from the account file path; the other members are references that must
// outlive the service.
AccountService::AccountService(const platform::Locations& locations, NotebookService& notebook,
                               WindowService& window)
    : locations_(locations), notebook_(notebook), window_(window), auth_(locations.auth_file) {}

// Caller holds lock_. When the state has no user object it is returned as the store gives it. A
// stored path that is empty, or that resolves outside the avatar folder, yields an empty avatar
// string.
json::object AccountService::public_state_locked() {
  json::object state = auth_.state();
  if (json::value& user = state["user"]; user.is_object()) {
    json::object& profile = user.get_object();
    const std::string stored = core::as_text(profile["avatar_path"]);
    profile.erase("avatar_path");
    // The stored path may have been edited by hand: only a picture in the avatar
    // folder is shown, never a file it points at elsewhere.
    const std::optional<fs::path> path =
        stored.empty()
            ? std::nullopt
            : platform::real_path_inside(fs::path(stored), locations_.account_avatar_dir);
    profile["avatar"] = path ? platform::picture_data_url(*path) : "";
  }
  return state;
}

json::object AccountService::get_auth_state() {
  std::lock_guard guard(lock_);
  return public_state_locked();
}

// The state is read before the name is copied, and all of it runs under lock_, so the notebook's
// lock is taken second as the header requires. A failure while copying the name still answers as
// refused, though the store change already made stays.
json::object AccountService::change(const std::function<void()>& change, bool copy_name,
                                    const char* success_line, const char* failure_prefix) {
  std::lock_guard guard(lock_);
  try {
    change();
    json::object state = public_state_locked();
    if (copy_name) copy_name_locked();
    core::log_event(success_line);
    return succeeded(std::move(state));
  } catch (const std::exception& failure) {
    // A null prefix leaves failures unlogged, as for update and logout.
    if (failure_prefix != nullptr) core::log_event(std::string(failure_prefix) + failure.what());
    return failed(failure.what(), public_state_locked());
  }
}

json::object AccountService::register_account(const json::value& payload) {
  return change([&] { account::register_from_request(auth_, payload); }, true,
                "Local account registered", "Account registration rejected: ");
}

json::object AccountService::login_account(const json::value& payload) {
  return change([&] { account::login_from_request(auth_, payload); }, true,
                "Local account signed in", "Account login rejected: ");
}

json::object AccountService::update_account(const json::value& payload) {
  return change([&] { account::update_from_request(auth_, payload); }, true,
                "Local account updated", nullptr);
}

json::object AccountService::logout_account() {
  // Signing out leaves the notebook as it is.
  return change([&] { auth_.logout(); }, false, "Local account signed out", nullptr);
}

void AccountService::copy_name_locked() {
  const std::string name = account::signed_in_text(auth_.state(), "name");
  notebook_.commit([&](json::object& doc) {
    notebook::update_user(doc, json::object{{"name", name}});
  });
}

// The lock is released while the dialog is open and while the picture is checked and staged, so
// sign-in is checked again before the staged copy is placed.
json::object AccountService::choose_account_avatar() {
  if (!window_.current()) return failed(WINDOW_NOT_READY, get_auth_state());
  {
    std::lock_guard guard(lock_);
    if (!account::signed_in(auth_.state())) return failed(kSignInFirst, public_state_locked());
  }

  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpenFile;
  request.file_types = {kPictureFilter};
  const DialogAnswer answer = window_.ask_file_dialog(request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow) {
    return failed(WINDOW_NOT_READY, get_auth_state());
  }
  // A cancelled dialog is a success with the unchanged state.
  if (!answer.chosen()) return succeeded(get_auth_state());

  // Checking and copying the picture is slow work and runs outside the lock.
  // A file that cannot be examined or copied fails the call with the system's message.
  const fs::path source(answer.first());
  std::string extension;
  try {
    extension = account::check_avatar_source(source);
  } catch (const UserError& refused) {
    return failed(refused.what(), get_auth_state());
  }
  const fs::path folder = fs::absolute(locations_.account_avatar_dir);
  const fs::path staged = account::stage_avatar_copy(folder, source);

  std::lock_guard guard(lock_);
  const json::object store_state = auth_.state();
  // The account signed out while the lock was free: the staged copy is removed, ignoring any
  // error, and the call is refused.
  if (!account::signed_in(store_state)) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return failed(kSignInFirst, public_state_locked());
  }
  // The placed picture is named from the account id and the extension check_avatar_source
  // returned; the new path is stored before the old picture is deleted.
  const fs::path target =
      account::place_avatar(folder, staged, account::signed_in_text(store_state, "id"), extension);
  auth_.set_avatar(json::string(target.string()));
  account::delete_old_avatar(folder, account::signed_in_text(store_state, "avatar_path"), target);
  return succeeded(public_state_locked());
}

json::object AccountService::remove_account_avatar() {
  std::lock_guard guard(lock_);
  json::object store_state = auth_.state();
  if (!account::signed_in(store_state)) return failed(kSignInFirst, public_state_locked());
  // The stored path is cleared first, then the old picture is deleted with no new target passed.
  auth_.set_avatar("");
  account::delete_old_avatar(locations_.account_avatar_dir,
                             account::signed_in_text(store_state, "avatar_path"), std::nullopt);
  return succeeded(public_state_locked());
}

}  // namespace quillmoor::services
