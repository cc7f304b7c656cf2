// The bound window and the frameless window's own controls: resize borders, size
// and position, and the title-bar buttons. The window does the work on its own thread.
#include "services/window_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/text.h"
#include "core/user_error.h"
#include "services/envelope.h"

namespace quillmoor::services {

namespace {

// The page's border zones; names are compared exactly (case and hyphen matter).
constexpr std::array<std::string_view, 8> kResizeEdges = {
    "left", "right", "top", "top-left", "top-right", "bottom", "bottom-left", "bottom-right"};

// The smallest size resize_window applies; for example, a request of 500 by 400 becomes 760 by
// 560.
constexpr int kMinWindowWidth = 760;
constexpr int kMinWindowHeight = 560;

// A notification is a glance, not a document.
constexpr std::size_t kNoticeTitleLimit = 120;
// Both limits are applied in notify, and only when a window is bound.
constexpr std::size_t kNoticeBodyLimit = 500;

// A number or numeric text as a whole number, cut toward zero.
int whole_number(const json::value& value) {
  // Numbers and numeric text are accepted; NaN and infinities are refused below.
  std::optional<double> number = core::as_number(value);
  if (number && std::isfinite(*number)) {
    double cut = std::trunc(*number);
    // The range is checked before the cast because converting an out-of-range double to int is
    // undefined; for example, -3.7 gives -3 and 1e12 is refused.
    if (cut >= std::numeric_limits<int>::min() && cut <= std::numeric_limits<int>::max()) {
      return static_cast<int>(cut);
    }
  }
  throw UserError("窗口尺寸和位置必须是数字：" + core::as_text(value));
}

// Asks the page what it sees of the bridge: the namespace, the api object and
// its get_state method; a missing link leaves the rest undefined.
constexpr const char* kBridgeProbe =
    "(() => { const ns = window.quillmoor; const api = ns ? ns.api : undefined; "
    "const getState = api ? api.get_state : undefined; "
    "return JSON.stringify({quillmoor: typeof ns, api: typeof api, getState: typeof getState}); "
    "})()";

}  // namespace

void WindowService::bind(std::shared_ptr<Window> window) {
  std::lock_guard guard(lock_);
  // lock_ guards only the pointer; every window call works on a copy taken through current.
  window_ = std::move(window);
}

// Returns a shared copy, so a later bind cannot destroy a window that a caller is still using.
std::shared_ptr<Window> WindowService::current() {
  std::lock_guard guard(lock_);
  return window_;
}

DialogAnswer WindowService::ask_file_dialog(const FileDialogRequest& request) {
  // The pointer is read once under the lock, and the dialog then runs without it.
  return services::ask_file_dialog(current(), request);
}

void WindowService::log_bridge_state() {
  std::shared_ptr<Window> bound = current();
  if (!bound) return;
  try {
    std::string result = bound->evaluate_script(kBridgeProbe);
    // The probe returns a JSON text; the shell hands it back JSON-encoded.
    auto parsed = core::parse_json(result);
    // If the result is not JSON-encoded text, it is logged as it came.
    std::string probe = parsed && parsed->is_string() ? std::string(parsed->get_string()) : result;
    core::log_event("Frontend bridge state: " + probe);
  } catch (const std::exception& failure) {
    core::log_event(std::string("Frontend bridge inspection failed: ") + failure.what());
  }
}

std::int64_t WindowService::native_handle() {
  std::shared_ptr<Window> bound = current();
  if (!bound) return 0;
  try {
    // An exception from the window reads as 0.
    return bound->native_handle();
  } catch (const std::exception&) {
    // An unreadable handle counts as none.
    return 0;
  }
}

bool WindowService::begin_resize(const json::value& edge) {
  std::string name = core::as_text(edge);
  // An unknown name such as Top or top_left answers false without touching the window.
  if (std::find(kResizeEdges.begin(), kResizeEdges.end(), name) == kResizeEdges.end()) {
    return false;
  }
  // A handle of 0 also covers an unbound window.
  if (native_handle() == 0) {
    core::log_event("Resize ignored: no native handle for " + name);
    return false;
  }
  // current is read again, and the window may have been unbound since, so null is checked.
  std::shared_ptr<Window> bound = current();
  return bound != nullptr && bound->begin_resize_drag(name);
}

bool WindowService::resize_window(const json::value& width, const json::value& height,
                                  const json::value& x, const json::value& y) {
  std::shared_ptr<Window> bound = current();
  if (!bound) return false;
  // All four values are converted before any window call, so a bad value throws before the resize
  // and no half change is made.
  int w = std::max(whole_number(width), kMinWindowWidth);
  int h = std::max(whole_number(height), kMinWindowHeight);
  int left = whole_number(x);
  int top = whole_number(y);
  // Positions are not clamped; negative coordinates pass straight to move.
  bound->resize(w, h);
  bound->move(left, top);
  return true;
}

bool WindowService::window_action(const json::value& action) {
  std::shared_ptr<Window> bound = current();
  if (!bound || !action.is_string()) return false;
  std::string_view name = action.get_string();
  if (name == "minimize") {
    bound->minimize();
    return true;
  }
  if (name == "maximize") {
    // The answer tells whether the window is maximised afterwards.
    if (native_handle() != 0 && bound->is_maximized()) {
      bound->restore();
      return false;
    }
    bound->maximize();
    return true;
  }
  if (name == "close") {
    bound->destroy();
    return true;
  }
  // Any other action name answers false.
  return false;
}

json::object WindowService::notify_desktop(const json::value& title, const json::value& body) {
  return notify(title, body, "");
}

json::object WindowService::notify_task_reminder(const json::value& title, const json::value& body,
                                                 const json::value& task_id) {
  const std::string id = core::as_text(task_id);
  // An empty id is refused here because notify treats an empty id as a plain notification.
  if (id.empty()) throw UserError("任务不存在");
  return notify(title, body, id);
}

json::object WindowService::save_markdown_file(const json::value& name, const json::value& text) {
  try {
    std::string stem = core::as_text(name);
    // The suffix is stripped so the extension is added once; for example, report.md and report
    // both suggest report.md when safe_file_name keeps the stem.
    if (stem.ends_with(".md")) stem.resize(stem.size() - 3);
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::kSave;
    request.file_types = {"Markdown 文档 (*.md)"};
    request.save_filename = core::safe_file_name(stem, "报告") + ".md";
    const DialogAnswer answer = ask_file_dialog(request);
    // No window is a refusal, while a cancelled dialog answers ok false with cancelled true.
    if (answer.outcome == DialogAnswer::Outcome::kNoWindow) {
      return Envelope::refused(WINDOW_NOT_READY);
    }
    if (!answer.chosen()) return json::object{{"ok", false}, {"cancelled", true}};
    const std::filesystem::path target(answer.first());
    core::write_user_file(target, core::as_text(text));
    return Envelope::ok({{"filename", target.filename().string()}});
  } catch (const std::exception& failure) {
    // Any failure from conversion, the dialog or the write becomes a refusal whose text comes from
    // page_message.
    return Envelope::refused(page_message(failure, "save_markdown_file"));
  }
}

json::object WindowService::notify(const json::value& title, const json::value& body,
                                   const std::string& task_id) {
  std::string heading = core::trim_unicode(core::as_text(title));
  // The title is trimmed and checked first, so a blank title is refused even when no window is
  // bound.
  if (heading.empty()) throw UserError("通知标题不能为空");
  std::shared_ptr<Window> bound = current();
  bool shown = false;
  if (bound) {
    const std::string cut_title = core::cp_cut(heading, kNoticeTitleLimit);
    const std::string cut_body = core::cp_cut(core::as_text(body), kNoticeBodyLimit);
    try {
      // A task id selects the task notification, whose default implementation falls back to the
      // plain one.
      shown = task_id.empty() ? bound->send_notification(cut_title, cut_body)
                              : bound->send_task_notification(cut_title, cut_body, task_id);
    } catch (const std::exception& failure) {
      core::log_event(std::string("Desktop notification failed: ") + failure.what());
    }
  }
  if (shown) return json::object{{"shown", true}};
  // No window, a false answer from the window, or a caught exception all tell the page to show its
  // own notice.
  return json::object{{"shown", false}, {"use_page", true}};
}

}  // namespace quillmoor::services
