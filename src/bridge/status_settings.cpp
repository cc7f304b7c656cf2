// Work statuses with their pictures, the settings, and finished focus sessions.
// Each is a state call: it changes the document under the lock, saves it with a
// backup and returns the public state.
#include <algorithm>
#include <system_error>

#include "bridge/desktop_api.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "platform/autostart.h"
#include "platform/path_inside.h"
#include "platform/picture_file.h"

namespace quillmoor::bridge {

namespace {

constexpr const char* kPictureFilter = "图片 (*.png;*.jpg;*.jpeg;*.webp;*.bmp)";
constexpr const char* kNotAPicture = "请选择 PNG、JPG、GIF、WEBP 或 BMP 图片";
constexpr const char* kPictureTooLarge = "状态图片不能超过 10 MB";

bool is_default_status(std::string_view status) {
  return status == platform::DEFAULT_STATUS_WORKING || status == platform::DEFAULT_STATUS_THINKING;
}

json::object& object_member(json::object& document, std::string_view key) {
  json::value& slot = document[key];
  if (!slot.is_object()) slot = json::object();
  return slot.get_object();
}

bool contains_text(const json::array& options, std::string_view text) {
  return std::any_of(options.begin(), options.end(), [&](const json::value& option) {
    return option.is_string() && option.get_string() == text;
  });
}

}  // namespace

json::object DesktopApi::set_work_status(const json::value& status) {
  std::lock_guard guard(_lock);
  std::string name = core::trimmed(core::as_text(status));
  if (!contains_text(_records("work_status_options"), name)) throw UserError("状态不存在");
  _data["current_work_status"] = name;
  return _saved_state();
}

json::object DesktopApi::add_work_status(const json::value& name_value) {
  std::string name = core::trimmed(core::as_text(name_value));
  if (name.empty()) throw UserError("状态名称不能为空");
  std::shared_ptr<Window> bound = window();
  if (!bound) throw UserError("窗口尚未就绪");

  // The dialog and the copy run without the lock so the page stays served.
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpenFile;
  request.file_types = {kPictureFilter};
  std::optional<std::vector<std::string>> chosen = bound->create_file_dialog(request);
  if (!chosen || chosen->empty()) return get_state();

  fs::path source(chosen->front());
  // Only pictures are copied, judged by their content; a file that cannot be
  // examined fails the call with the system's message.
  switch (platform::check_picture_file(source)) {
    case platform::PictureCheck::too_large:
      throw UserError(kPictureTooLarge);
    case platform::PictureCheck::not_a_picture:
      throw UserError(kNotAPicture);
    case platform::PictureCheck::picture:
      break;
  }
  fs::create_directories(_locations.status_dir);
  fs::path copy =
      _locations.status_dir / (core::backup_stamp_second() + "_" + source.filename().string());
  core::copy_file_keep_mtime(source, copy);

  std::lock_guard guard(_lock);
  json::array& options = _records("work_status_options");
  if (!contains_text(options, name)) options.emplace_back(name);
  object_member(_data, "work_status_images")[name] = copy.string();
  _data["current_work_status"] = name;
  return _saved_state();
}

json::object DesktopApi::remove_work_status(const json::value& status_value) {
  std::string status = core::as_text(status_value);
  if (is_default_status(status)) throw UserError("默认状态不能删除");

  std::lock_guard guard(_lock);
  json::array& options = _records("work_status_options");
  auto found = std::find_if(options.begin(), options.end(), [&](const json::value& option) {
    return option.is_string() && option.get_string() == status;
  });
  if (found != options.end()) options.erase(found);

  json::object& images = object_member(_data, "work_status_images");
  if (auto entry = images.find(status); entry != images.end()) {
    json::value picture = entry->value();
    images.erase(entry);
    // Stored paths may come from a restored file: only our own copies are deleted,
    // by their real path, so a link outside the folder is never what goes.
    if (picture.is_string() && !picture.get_string().empty()) {
      fs::path path(std::string(picture.get_string()));
      if (auto real = platform::real_path_inside(path, _locations.status_dir)) {
        std::error_code ec;  // a picture that is already gone is no failure
        fs::remove(*real, ec);
      }
    }
  }

  if (options.empty()) {
    _data["work_status_options"] = _normalize_status_options(nullptr);
  }
  const json::value* current = core::member(_data, "current_work_status");
  if (current != nullptr && current->is_string() && current->get_string() == status) {
    _data["current_work_status"] = _records("work_status_options").front();
  }
  return _saved_state();
}

void DesktopApi::_set_startup(bool enabled) {
  if (!enabled) {
    platform::remove_autostart_entry(_locations.startup_shortcut);
    return;
  }
  platform::AutostartEntry entry{platform::APP_NAME, platform::executable_path(),
                                 _locations.app_dir, _locations.app_icon};
  platform::write_autostart_entry(_locations.startup_shortcut, entry);
}

json::object DesktopApi::update_settings(const json::value& patch_value) {
  if (!patch_value.is_object()) throw UserError("请求参数格式不正确");
  const json::object& patch = patch_value.get_object();

  std::lock_guard guard(_lock);
  // Stored as given: the page owns the meaning of these values.
  for (std::string_view key : {"always_on_top", "offwork_time", "theme"}) {
    if (const json::value* value = core::member(patch, key)) _data[key] = *value;
  }
  if (const json::value* on_top = core::member(patch, "always_on_top"); on_top && _window) {
    _window->set_on_top(core::truthy(on_top));
  }
  if (const json::value* startup = core::member(patch, "startup_enabled")) {
    _set_startup(core::truthy(startup));
    std::error_code ec;
    _data["startup_enabled"] = fs::exists(_locations.startup_shortcut, ec);
  }
  return _saved_state();
}

json::object DesktopApi::complete_focus_session(const json::value& minutes,
                                                const json::value& task) {
  std::optional<std::int64_t> whole = core::as_integer(minutes);
  if (!whole) throw UserError("专注时长必须是数字");
  std::string now = core::now_text();
  json::object session;
  session["started_at"] = now;
  session["ended_at"] = now;
  session["minutes"] = std::max<std::int64_t>(*whole, 1);
  session["task"] = core::truthy(task) ? core::as_text(task) : std::string("专注工作");

  std::lock_guard guard(_lock);
  _records("focus_sessions").emplace_back(std::move(session));
  return _saved_state();
}

}  // namespace quillmoor::bridge
