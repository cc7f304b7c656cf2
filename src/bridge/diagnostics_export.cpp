// Exporting the diagnostics package: a save dialog, then a ZIP with the
// diagnostics object, the sanitised recent log and a note on what is left out.
#include <boost/core/demangle.hpp>

#include <ctime>
#include <typeinfo>

#include "bridge/desktop_api.h"
#include "bridge/envelope.h"
#include "core/log.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "notebook/diagnostics.h"
#include "platform/zip_archive.h"

namespace quillmoor::bridge {

namespace {

// Goes into the archive as README.txt, naming the kinds of content the package leaves out.
constexpr const char* kReadme =
    "此诊断包不包含任务、工作记录、项目正文、聊天正文、API Key、账号邮箱或工作区路径。\n";

}  // namespace

json::object DesktopApi::diagnostic_agent_section() { return agent_config_copy(); }

// Answers a refusal when no window is bound and {ok:false, cancelled:true} when the dialog closes
// without a choice. A failed write gives a refusal carrying the exception text; otherwise the
// answer is ok with the bare file name.
json::value DesktopApi::export_diagnostics() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kSave;
  request.file_types = {"ZIP 压缩包 (*.zip)"};
  // The suggested name is the app name, a tag and the local time to the minute.
  request.save_filename =
      std::string(platform::APP_NAME) + "-诊断-" + core::local_time_text("%Y%m%d-%H%M") + ".zip";
  const DialogAnswer answer = ask_file_dialog(window(), request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow)
    return Envelope::refused(WINDOW_NOT_READY);
  if (!answer.chosen()) return json::object{{"ok", false}, {"cancelled", true}};
  const fs::path target = notebook::zip_file_name(answer.first());

  // Only building the payload from the shared document holds the lock. Reading and sanitising the
  // log file happen after it is released.
  json::object payload = with_lock([&] {
    return notebook::build_diagnostic_payload(_data, diagnostic_agent_section(), _locations,
                                              _release);
  });
  std::string recent =
      notebook::sanitize_diagnostic_text(notebook::recent_log_text(_locations.log_file));
  // One timestamp is shared by all three entries.
  const std::time_t now = std::time(nullptr);
  std::vector<platform::ZipEntry> entries = {
      {"diagnostics.json", core::to_json_indented(payload), now},
      {"recent.log", std::move(recent), now},
      {"README.txt", kReadme, now},
  };
  std::string file_name = target.filename().string();
  try {
    // Missing parent folders are made first. A failure here, or in writing, is caught below and
    // logged with its demangled type.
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

}  // namespace quillmoor::bridge
