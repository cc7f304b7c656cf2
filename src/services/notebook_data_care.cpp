// Taking care of the notebook's data: a backup now, an export to a file of the
// user's choice, a restore from such a file, the diagnostics package (a ZIP with
// the diagnostics object, the sanitised recent log and a note on what is left
// out), and opening our folders.
#include <boost/core/demangle.hpp>

#include <ctime>
#include <fstream>
#include <system_error>
#include <typeinfo>

#include "core/files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/text.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "notebook/diagnostics.h"
#include "notebook/restore_check.h"
#include "notebook/work_status.h"
#include "platform/zip_archive.h"
#include "services/envelope.h"
#include "services/notebook_service.h"

namespace quillmoor::services {

namespace {

constexpr const char* kJsonFilter = "JSON 数据 (*.json)";

constexpr const char* kReadme =
    "此诊断包不包含任务、工作记录、项目正文、聊天正文、API Key、账号邮箱或工作区路径。\n";

}  // namespace

// Saves with a backup while the lock is held, then reads last_saved from the same locked data, so
// the answer describes the save just made.
json::object NotebookService::create_backup() {
  std::lock_guard guard(lock_);
  save_locked(true);
  return json::object{{"ok", true},
                      {"backup_dir", store_.backup_dir().string()},
                      {"last_saved", core::stored_or(data_, "last_saved", "")}};
}

bool NotebookService::export_data() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kSave;
  request.file_types = {kJsonFilter};
  // The suggested name is built from the app name and the local time to the minute, so two exports
  // within one minute suggest the same name.
  request.save_filename =
      std::string(platform::APP_NAME) + "-" + core::local_time_text("%Y%m%d-%H%M") + ".json";
  const DialogAnswer answer = window_.ask_file_dialog(request);
  if (!answer.chosen()) return false;

  // The indented JSON is built inside read, and the file is written after read returns, so the
  // notebook is not held while the file is written.
  std::string text = read([](const json::object& doc) { return core::to_json_indented(doc); });
  core::write_user_file(fs::path(answer.first()), text);
  return true;
}

json::object NotebookService::restore_data() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpenFile;
  request.file_types = {kJsonFilter};
  const DialogAnswer answer = window_.ask_file_dialog(request);
  // A missing window throws a UserError, whose text page_message shows without logging. A cancel
  // answers with the unchanged state.
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow) throw UserError(WINDOW_NOT_READY);
  if (!answer.chosen()) return public_state();

  // Reading, checking and normalising run without the lock.
  json::object candidate = store_.normalize(notebook::read_restore_candidate(answer.first()));
  notebook::fix_status_options(candidate);

  std::lock_guard guard(lock_);
  save_locked(true);  // the state before the restore goes to the backup folder
  // The old data is kept so it can be put back if the new data cannot be saved; the failure then
  // propagates to the caller.
  json::object kept = data_;
  data_ = std::move(candidate);
  ++version_;
  try {
    save_locked(false);
  } catch (...) {
    data_ = std::move(kept);
    throw;
  }
  return public_state_locked();
}

bool NotebookService::open_data_folder() {
  fs::create_directories(locations_.data_dir);
  std::shared_ptr<Window> bound = window_.current();
  // A missing window is a UserError shown as it is. A failed open is a runtime_error, which
  // page_message logs as a system failure.
  if (!bound) throw UserError(WINDOW_NOT_READY);
  if (!bound->open_with_default_app(locations_.user_data_root.string())) {
    throw std::runtime_error("cannot open " + locations_.user_data_root.string());
  }
  return true;
}

bool NotebookService::open_release_notes() {
  std::error_code ec;
  // A missing changelog, or an error while checking for it, answers false without asking the
  // window.
  if (!fs::exists(locations_.changelog_file, ec)) return false;
  std::shared_ptr<Window> bound = window_.current();
  return bound != nullptr && bound->open_with_default_app(locations_.changelog_file.string());
}

json::value NotebookService::export_diagnostics() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kSave;
  request.file_types = {"ZIP 压缩包 (*.zip)"};
  request.save_filename =
      std::string(platform::APP_NAME) + "-诊断-" + core::local_time_text("%Y%m%d-%H%M") + ".zip";
  const DialogAnswer answer = window_.ask_file_dialog(request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow)
    return Envelope::refused(WINDOW_NOT_READY);
  // A cancel answers ok false with cancelled true, without an error, so the page can tell it apart
  // from a failure.
  if (!answer.chosen()) return json::object{{"ok", false}, {"cancelled", true}};
  const fs::path target = notebook::zip_file_name(answer.first());

  // The assistant's section is asked for before the notebook is held.
  const json::object agent = agent_section_();
  json::object payload = read([&](const json::object& doc) {
    return notebook::build_diagnostic_payload(doc, agent, locations_, release_);
  });
  // The log is read and sanitised after the notebook's read has returned, so the notebook is not
  // held meanwhile.
  std::string recent =
      notebook::sanitize_diagnostic_text(notebook::recent_log_text(locations_.log_file));
  // All three archive entries carry this one timestamp.
  const std::time_t now = std::time(nullptr);
  std::vector<platform::ZipEntry> entries = {
      {"diagnostics.json", core::to_json_indented(payload), now},
      {"recent.log", std::move(recent), now},
      {"README.txt", kReadme, now},
  };
  // Only the file name, never the full path, goes to the log and to the page.
  std::string file_name = target.filename().string();
  // A failure while creating the folders or writing the archive is logged with its type name. The
  // page then gets a refusal made of a fixed prefix followed by the failure's text.
  try {
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    platform::write_zip_archive(target, entries);
    core::log_event("Diagnostic bundle exported: " + file_name);
  } catch (const std::exception& failure) {
    core::log_event("Diagnostic export failed: " + boost::core::demangle(typeid(failure).name()) +
                    ": " + failure.what());
    return Envelope::refused(std::string("无法导出诊断包：") + failure.what());
  }
  return Envelope::ok({{"filename", file_name}});
}

}  // namespace quillmoor::services
