// Work status, settings, focus and the daily report. The state calls change the
// document through their rule, save with a backup and answer the public state.
#include <system_error>

#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"
#include "core/json_rules.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "notebook/daily_report.h"
#include "notebook/editing.h"
#include "notebook/status_pictures.h"
#include "notebook/work_status.h"
#include "platform/autostart.h"

namespace quillmoor::bridge {

namespace nb = notebook;

namespace {

constexpr const char* kPictureFilter = "图片 (*.png;*.jpg;*.jpeg;*.webp;*.bmp)";

}  // namespace

core::JsonText DesktopApi::set_work_status(const json::value& status) {
  return _edit([&](json::object& doc) { nb::set_work_status(doc, status); });
}

core::JsonText DesktopApi::add_work_status(const json::value& name_value) {
  const std::string name = nb::status_name(name_value);

  // The dialog and the copy run without the lock so the page stays served.
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpenFile;
  request.file_types = {kPictureFilter};
  const DialogAnswer answer = ask_file_dialog(window(), request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow) throw UserError(WINDOW_NOT_READY);
  if (!answer.chosen()) return get_state_text();

  const fs::path copy = nb::copy_status_picture(_locations.status_dir, fs::path(answer.first()));
  return _edit([&](json::object& doc) { nb::add_work_status(doc, name, copy.string()); });
}

json::object DesktopApi::remove_work_status(const json::value& status) {
  std::lock_guard guard(_lock);
  std::optional<std::string> picture;
  _commit([&](json::object& doc) { picture = nb::remove_work_status(doc, status); });
  if (picture) nb::delete_status_picture(_locations.status_dir, *picture);
  return _public_state();
}

void DesktopApi::_set_startup(bool enabled) {
  if (!enabled) {
    platform::remove_autostart_entry(_locations.startup_shortcut);
    return;
  }
  platform::write_autostart_entry(
      _locations.startup_shortcut,
      platform::autostart_entry_for(_locations, platform::executable_path()));
}

core::JsonText DesktopApi::update_settings(const json::value& patch_value) {
  const json::object& patch = core::require_object(patch_value);
  const json::value* startup = core::member(patch, "startup_enabled");
  if (startup != nullptr) _set_startup(core::truthy(startup));

  core::JsonText state = _edit([&](json::object& doc) {
    nb::apply_settings(doc, patch);
    if (startup != nullptr) {
      std::error_code ec;
      doc["startup_enabled"] = fs::exists(_locations.startup_shortcut, ec);
    }
  });
  // The window call waits for the window's own thread: never under the lock.
  if (const json::value* on_top = core::member(patch, "always_on_top")) {
    if (std::shared_ptr<Window> bound = window()) bound->set_on_top(core::truthy(on_top));
  }
  return state;
}

core::JsonText DesktopApi::complete_focus_session(const json::value& minutes,
                                                  const json::value& task) {
  const std::string now = core::now_text();
  return _edit([&](json::object& doc) { nb::complete_focus_session(doc, minutes, task, now); });
}

std::string DesktopApi::generate_daily_report() {
  std::lock_guard guard(_lock);
  return nb::daily_report(_data, core::now_text().substr(0, 10));
}

void add_status_calls(CallTable& calls) {
  using Api = DesktopApi;
  calls.add("set_work_status", &Api::set_work_status, Style::raising);
  calls.add("add_work_status", &Api::add_work_status, Style::raising);
  calls.add("remove_work_status", &Api::remove_work_status, Style::raising);
  calls.add("update_settings", &Api::update_settings, Style::raising);
  calls.add("complete_focus_session", &Api::complete_focus_session, Style::raising);
  calls.add("generate_daily_report", &Api::generate_daily_report, Style::raising);
}

}  // namespace quillmoor::bridge
