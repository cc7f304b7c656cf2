// Taking care of the notebook's data: a backup now, an export to a file of the
// user's choice, a restore from such a file, and opening our folders.
#include <fstream>
#include <system_error>

#include "bridge/desktop_api.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/text.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "notebook/restore_check.h"
#include "notebook/work_status.h"

namespace quillmoor::bridge {

namespace {

constexpr const char* kJsonFilter = "JSON 数据 (*.json)";
}  // namespace

json::object DesktopApi::create_backup() {
  std::lock_guard guard(_lock);
  _save(true);
  return json::object{{"ok", true},
                      {"backup_dir", _store.backup_dir().string()},
                      {"last_saved", core::stored_or(_data, "last_saved", "")}};
}

bool DesktopApi::export_data() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kSave;
  request.file_types = {kJsonFilter};
  request.save_filename =
      std::string(platform::APP_NAME) + "-" + core::local_time_text("%Y%m%d-%H%M") + ".json";
  const DialogAnswer answer = ask_file_dialog(window(), request);
  if (!answer.chosen()) return false;

  std::string text = with_lock([&] { return core::to_json_indented(_data); });
  // The user's own file, written where they chose it: no temporary sibling that
  // could clobber a neighbour of theirs.
  const fs::path target(answer.first());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw std::system_error(errno, std::generic_category(), "open " + target.string());
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw std::system_error(errno, std::generic_category(), "write " + target.string());
  return true;
}

json::object DesktopApi::restore_data() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpenFile;
  request.file_types = {kJsonFilter};
  const DialogAnswer answer = ask_file_dialog(window(), request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow) throw UserError(WINDOW_NOT_READY);
  if (!answer.chosen()) return with_lock([&] { return _public_state(); });

  // Reading, checking and normalising run without the lock.
  json::object candidate = _store.normalize(notebook::read_restore_candidate(answer.first()));
  notebook::fix_status_options(candidate);

  std::lock_guard guard(_lock);
  _save(true);  // the state before the restore goes to the backup folder
  json::object kept = _data;
  _data = std::move(candidate);
  try {
    _save(false);
  } catch (...) {
    _data = std::move(kept);
    throw;
  }
  return _public_state();
}

bool DesktopApi::open_data_folder() {
  fs::create_directories(_locations.data_dir);
  std::shared_ptr<Window> bound = window();
  if (!bound) throw UserError(WINDOW_NOT_READY);
  if (!bound->open_with_default_app(_locations.user_data_root.string())) {
    throw std::runtime_error("cannot open " + _locations.user_data_root.string());
  }
  return true;
}

bool DesktopApi::open_release_notes() {
  std::error_code ec;
  if (!fs::exists(_locations.changelog_file, ec)) return false;
  std::shared_ptr<Window> bound = window();
  return bound != nullptr && bound->open_with_default_app(_locations.changelog_file.string());
}

}  // namespace quillmoor::bridge
