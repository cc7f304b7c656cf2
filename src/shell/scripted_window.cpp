/*
 * Stands in for a desktop window where there is none. Each call takes the one mutex and records
 * what was asked, then gives a fixed answer. Dialogs are the exception: each takes the oldest
 * answer that queue_dialog_answer put in the deque. Nothing recorded is ever cleared, so state()
 * returns everything since construction.
 */
#include "shell/scripted_window.h"

namespace quillmoor::shell {

namespace {

// Names the dialog kind for the record. A value outside the three enumerators falls out of the
// switch and is recorded as "open".
const char* kind_name(services::FileDialogRequest::Kind kind) {
  switch (kind) {
    case services::FileDialogRequest::Kind::kOpenFile:
      return "open";
    case services::FileDialogRequest::Kind::kFolder:
      return "folder";
    case services::FileDialogRequest::Kind::kSave:
      return "save";
  }
  return "open";
}

}  // namespace

ScriptedWindow::ScriptedWindow(int width, int height) : width_(width), height_(height) {}

void ScriptedWindow::queue_dialog_answer(const json::value& answer) {
  std::lock_guard guard(mutex_);
  dialog_answers_.push_back(answer);
}

// Copies every field while the lock is held, so calls made later do not change the object
// returned.
json::object ScriptedWindow::state() {
  std::lock_guard guard(mutex_);
  return json::object{{"width", width_},
                      {"height", height_},
                      {"x", x_},
                      {"y", y_},
                      {"maximized", maximized_},
                      {"minimized", minimized_},
                      {"on_top", on_top_},
                      {"destroyed", destroyed_},
                      {"dialogs", dialogs_},
                      {"opened", opened_},
                      {"scripts", scripts_},
                      {"resize_drags", resize_drags_},
                      {"notifications", notifications_}};
}

std::optional<std::vector<std::string>> ScriptedWindow::create_file_dialog(
    const services::FileDialogRequest& request) {
  std::lock_guard guard(mutex_);
  json::array types;
  for (const auto& type : request.file_types) types.emplace_back(type);
  // The request is recorded before any answer is taken, so a cancelled dialog still shows in
  // dialogs.
  dialogs_.push_back(json::object{{"kind", kind_name(request.kind)},
                                  {"file_types", std::move(types)},
                                  {"save_filename", request.save_filename}});
  // No queued answer counts as the user cancelling.
  if (dialog_answers_.empty()) return std::nullopt;
  // Answers are used oldest first, one per dialog. A string gives one path. An array gives its
  // string items and skips the rest, so ["a", 1] gives just "a". An array with no strings, null,
  // or any other value counts as a cancel.
  json::value answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  if (answer.is_string()) return std::vector<std::string>{std::string(answer.get_string())};
  if (answer.is_array()) {
    std::vector<std::string> paths;
    for (const auto& item : answer.get_array()) {
      if (item.is_string()) paths.emplace_back(item.get_string());
    }
    if (!paths.empty()) return paths;
  }
  return std::nullopt;
}

// Records the script and returns the text "null" whatever it is, since nothing runs it.
std::string ScriptedWindow::evaluate_script(const std::string& script) {
  std::lock_guard guard(mutex_);
  scripts_.emplace_back(script);
  return "null";
}

void ScriptedWindow::resize(int width, int height) {
  std::lock_guard guard(mutex_);
  width_ = width;
  height_ = height;
}

void ScriptedWindow::move(int x, int y) {
  std::lock_guard guard(mutex_);
  x_ = x;
  y_ = y;
}

void ScriptedWindow::minimize() {
  std::lock_guard guard(mutex_);
  minimized_ = true;
}

// Maximizing clears minimized, but minimize() leaves maximized alone. So state() can show both
// true until restore() clears both.
void ScriptedWindow::maximize() {
  std::lock_guard guard(mutex_);
  maximized_ = true;
  minimized_ = false;
}

void ScriptedWindow::restore() {
  std::lock_guard guard(mutex_);
  maximized_ = false;
  minimized_ = false;
}

bool ScriptedWindow::is_maximized() {
  std::lock_guard guard(mutex_);
  return maximized_;
}

void ScriptedWindow::destroy() {
  std::lock_guard guard(mutex_);
  destroyed_ = true;
}

void ScriptedWindow::set_on_top(bool on_top) {
  std::lock_guard guard(mutex_);
  on_top_ = on_top;
}

// Records the edge asked for and always reports the drag as started.
bool ScriptedWindow::begin_resize_drag(const std::string& edge) {
  std::lock_guard guard(mutex_);
  resize_drags_.emplace_back(edge);
  return true;
}

// The scripted window stands for a real one, so it has a handle: the calls that
// look for one behave as they do with a real window.
std::int64_t ScriptedWindow::native_handle() { return kScriptedWindowHandle; }

// The path is only recorded, never opened. True reports success to the caller.
bool ScriptedWindow::open_with_default_app(const std::string& path) {
  std::lock_guard guard(mutex_);
  opened_.emplace_back(path);
  return true;
}

// Returns false after recording, so the caller learns that no desktop notification was shown.
bool ScriptedWindow::send_notification(const std::string& title, const std::string& body) {
  std::lock_guard guard(mutex_);
  notifications_.push_back(json::object{{"title", title}, {"body", body}});
  return false;
}

bool ScriptedWindow::send_task_notification(const std::string& title, const std::string& body,
                                            const std::string& task_id) {
  std::lock_guard guard(mutex_);
  notifications_.push_back(json::object{{"title", title}, {"body", body}, {"task_id", task_id}});
  return false;
}

}  // namespace quillmoor::shell
