// Work status, settings, focus and the daily report. The state calls change the
// document through their rule, save with a backup and answer the public state.
#include <system_error>

#include "core/json_rules.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "notebook/daily_report.h"
#include "notebook/editing.h"
#include "notebook/status_pictures.h"
#include "notebook/work_status.h"
#include "platform/autostart.h"
#include "services/notebook_service.h"

namespace quillmoor::services {

namespace nb = notebook;

namespace {

// The one file-type filter that add_work_status gives its open dialog, listing picture extensions.
constexpr const char* kPictureFilter = "图片 (*.png;*.jpg;*.jpeg;*.webp;*.bmp)";

}  // namespace

// What counts as a valid status is decided by nb::set_work_status inside the edit.
core::JsonText NotebookService::set_work_status(const json::value& status) {
  return edit([&](json::object& doc) { nb::set_work_status(doc, status); });
}

core::JsonText NotebookService::add_work_status(const json::value& name_value) {
  // The name is checked before the dialog opens, so a bad name is refused without asking the user
  // for a file.
  const std::string name = nb::status_name(name_value);

  // The dialog and the copy run without the lock so the page stays served.
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpenFile;
  request.file_types = {kPictureFilter};
  const DialogAnswer answer = window_.ask_file_dialog(request);
  // A missing window is a refusal, but a cancelled dialog just answers the unchanged state.
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow) throw UserError(WINDOW_NOT_READY);
  if (!answer.chosen()) return get_state_text();

  // The picture is copied into status_dir first, and the document records the copy's path, not the
  // path the user chose.
  const fs::path copy = nb::copy_status_picture(locations_.status_dir, fs::path(answer.first()));
  return edit([&](json::object& doc) { nb::add_work_status(doc, name, copy.string()); });
}

json::object NotebookService::remove_work_status(const json::value& status) {
  return hold([&](Unit& unit) {
    std::optional<std::string> picture;
    unit.commit([&](json::object& doc) { picture = nb::remove_work_status(doc, status); });
    // The file is deleted only after commit returns, so if commit throws the picture stays; when
    // the rule returns no picture, no file is touched.
    if (picture) nb::delete_status_picture(locations_.status_dir, *picture);
    return unit.public_state();
  });
}

// false removes the startup_shortcut entry; true writes an entry built from the locations and the
// running executable's path.
void NotebookService::set_startup(bool enabled) {
  if (!enabled) {
    platform::remove_autostart_entry(locations_.startup_shortcut);
    return;
  }
  platform::write_autostart_entry(
      locations_.startup_shortcut,
      platform::autostart_entry_for(locations_, platform::executable_path()));
}

core::JsonText NotebookService::update_settings(const json::value& patch_value) {
  const json::object& patch = core::require_object(patch_value);
  const json::value* startup = core::member(patch, "startup_enabled");
  // The platform entry changes before and outside the edit; an absent key leaves autostart and the
  // stored flag alone.
  if (startup != nullptr) set_startup(core::truthy(startup));

  core::JsonText state = edit([&](json::object& doc) {
    nb::apply_settings(doc, patch);
    if (startup != nullptr) {
      std::error_code ec;
      // Stores whether the shortcut file really exists now, not the requested value, and overrides
      // what apply_settings wrote; an error while checking counts as false.
      doc["startup_enabled"] = fs::exists(locations_.startup_shortcut, ec);
    }
  });
  // The window call waits for the window's own thread: never under the lock.
  if (const json::value* on_top = core::member(patch, "always_on_top")) {
    // With no bound window the on-top flag is only stored.
    if (std::shared_ptr<Window> bound = window_.current()) bound->set_on_top(core::truthy(on_top));
  }
  return state;
}

core::JsonText NotebookService::complete_focus_session(const json::value& minutes,
                                                       const json::value& task) {
  // The time is read once, before the edit, and handed to the rule.
  const std::string now = core::now_text();
  return edit([&](json::object& doc) { nb::complete_focus_session(doc, minutes, task, now); });
}

std::string NotebookService::generate_daily_report() {
  // The first ten characters of now_text are passed as today's date; read does not change the
  // document.
  const std::string today = core::now_text().substr(0, 10);
  return read([&](const json::object& doc) { return nb::daily_report(doc, today); });
}

}  // namespace quillmoor::services
