// The account calls: sign-up, sign-in and profile changes under the bridge lock,
// the account name copied into the notebook, and the avatar picture files.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "account/avatar_files.h"
#include "bridge/desktop_api.h"
#include "bridge/envelope.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/text.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "core/uuid.h"
#include "notebook/editing.h"
#include "platform/picture_file.h"

namespace quillmoor::bridge {

namespace {

constexpr const char* kSignInFirst = "请先登录账号";
constexpr const char* kWrongPictureType = "请选择 PNG、JPG、WEBP 或 BMP 图片";
constexpr const char* kPictureTooLarge = "头像图片不能超过 10 MB";
constexpr const char* kPictureFilter = "图片 (*.png;*.jpg;*.jpeg;*.webp;*.bmp)";
constexpr std::array<std::string_view, 5> kPictureExtensions = {".png", ".jpg", ".jpeg", ".webp",
                                                                ".bmp"};

// Absent means remember; a present value counts by its truthiness.
bool remember_of(const json::object& payload) {
  const json::value* remember = core::member(payload, "remember");
  return remember == nullptr || core::truthy(*remember);
}

const json::value& value_of(const json::object& payload, std::string_view key) {
  static const json::value null_value;
  const json::value* value = core::member(payload, key);
  return value != nullptr ? *value : null_value;
}

json::object succeeded(json::object state) { return Envelope::ok({{"state", std::move(state)}}); }

json::object failed(const std::string& message, json::object state) {
  return Envelope::refused(message, {{"state", std::move(state)}});
}

bool signed_in(const json::object& store_state) {
  return store_state.at("authenticated").as_bool();
}

std::string signed_in_text(const json::object& store_state, std::string_view key) {
  const json::value& user = store_state.at("user");
  if (!user.is_object()) return "";
  return core::as_text(user.get_object().at(key));
}

}  // namespace

json::object DesktopApi::_public_auth_state() {
  std::lock_guard guard(_lock);
  json::object state = _auth.state();
  if (json::value& user = state["user"]; user.is_object()) {
    json::object& profile = user.get_object();
    std::string path = core::as_text(profile["avatar_path"]);
    profile.erase("avatar_path");
    profile["avatar"] = image_data_url(path.empty() ? std::nullopt : std::optional(fs::path(path)));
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
      *this,
      [&] {
        const json::object& given = notebook::require_object(payload);
        _auth.register_account(value_of(given, "name"), value_of(given, "email"),
                               value_of(given, "password"), remember_of(given));
      },
      [this] { _copy_account_name(); }, "Local account registered",
      "Account registration rejected: ");
}

json::object DesktopApi::login_account(const json::value& payload) {
  std::lock_guard guard(_lock);
  return account_change(
      *this,
      [&] {
        const json::object& given = notebook::require_object(payload);
        _auth.login(value_of(given, "email"), value_of(given, "password"), remember_of(given));
      },
      [this] { _copy_account_name(); }, "Local account signed in", "Account login rejected: ");
}

json::object DesktopApi::update_account(const json::value& payload) {
  std::lock_guard guard(_lock);
  return account_change(
      *this,
      [&] {
        const json::object& given = notebook::require_object(payload);
        _auth.update_account(value_of(given, "name"), value_of(given, "current_password"),
                             value_of(given, "new_password"));
      },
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
  const std::string name = signed_in_text(_auth.state(), "name");
  _commit([&](json::object& doc) { notebook::update_user(doc, json::object{{"name", name}}); });
}

json::object DesktopApi::choose_account_avatar() {
  if (!window()) return failed(WINDOW_NOT_READY, _public_auth_state());
  if (!with_lock([&] { return signed_in(_auth.state()); })) {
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

  const fs::path source(answer.first());
  const std::string extension = core::unicode_lower(source.extension().string());
  if (std::find(kPictureExtensions.begin(), kPictureExtensions.end(), extension) ==
      kPictureExtensions.end()) {
    return failed(kWrongPictureType, _public_auth_state());
  }
  // The content must be a picture too, whatever the name says. A file that cannot
  // be examined fails the call with the system's message.
  switch (platform::check_picture_file(source)) {
    case platform::PictureCheck::too_large:
      return failed(kPictureTooLarge, _public_auth_state());
    case platform::PictureCheck::not_a_picture:
      return failed(kWrongPictureType, _public_auth_state());
    case platform::PictureCheck::picture:
      break;
  }

  // The copy is slow work and runs outside the lock, into a private file of the
  // avatar folder; it replaces the avatar in one rename under the lock, so two
  // pictures chosen at once never mix in one file.
  const fs::path folder = fs::absolute(_locations.account_avatar_dir);
  fs::create_directories(folder);
  const fs::path partial = folder / ("." + core::new_uuid() + ".part");
  try {
    core::copy_file_keep_mtime(source, partial);
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }

  std::lock_guard guard(_lock);
  try {
    json::object store_state = _auth.state();
    if (!signed_in(store_state)) {
      fs::remove(partial);
      return failed(kSignInFirst, _public_auth_state());
    }
    const fs::path target =
        folder / (account::avatar_stem(signed_in_text(store_state, "id")) + extension);
    fs::rename(partial, target);
    account::delete_old_avatar(folder, signed_in_text(store_state, "avatar_path"), target);
    _auth.set_avatar(json::string(target.string()));
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
  return succeeded(_public_auth_state());
}

json::object DesktopApi::remove_account_avatar() {
  std::lock_guard guard(_lock);
  json::object store_state = _auth.state();
  if (!signed_in(store_state)) return failed(kSignInFirst, _public_auth_state());
  _auth.set_avatar("");
  account::delete_old_avatar(_locations.account_avatar_dir,
                             signed_in_text(store_state, "avatar_path"), std::nullopt);
  return succeeded(_public_auth_state());
}

}  // namespace quillmoor::bridge
