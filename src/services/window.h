// What the services may ask of the window they are bound to. The GTK window and the
// headless host's scripted window both implement it; feature code never knows which.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::services {

struct FileDialogRequest {
  enum class Kind { kOpenFile, kFolder, kSave };
  Kind kind = Kind::kOpenFile;
  std::vector<std::string> file_types;  // e.g. "JSON 数据 (*.json)"
  std::string save_filename;            // suggested name of a save dialog
  std::string directory;                // folder to start in; empty for the default
};

class Window {
 public:
  virtual ~Window() = default;

  // The chosen paths, or nothing when the user cancelled.
  virtual std::optional<std::vector<std::string>> create_file_dialog(
      const FileDialogRequest& request) = 0;
  // Runs a script in the page and returns its result as JSON text. Throws
  // std::runtime_error when the script cannot be run.
  virtual std::string evaluate_script(const std::string& script) = 0;

  virtual void resize(int width, int height) = 0;
  virtual void move(int x, int y) = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void restore() = 0;
  virtual bool is_maximized() = 0;
  virtual void destroy() = 0;
  virtual void set_on_top(bool on_top) = 0;
  // Hands an interactive resize from the given edge to the window manager;
  // true when it was handed over.
  virtual bool begin_resize_drag(const std::string& edge) = 0;
  // The native window id, 0 when there is none.
  virtual std::int64_t native_handle() = 0;
  // Opens a file or folder with the desktop's default application.
  virtual bool open_with_default_app(const std::string& path) = 0;
  // Shows a notification of the desktop (with the app icon); false when this
  // window cannot, and the page is to show one of its own.
  virtual bool send_notification(const std::string& title, const std::string& body) = 0;
  // A task's reminder: the same, with buttons that complete the task or remind again
  // later and a click that opens it, each handed back to the page. A window without
  // buttons shows it as a plain notification.
  virtual bool send_task_notification(const std::string& title, const std::string& body,
                                      const std::string& task_id) {
    (void)task_id;
    return send_notification(title, body);
  }
};

// The refusal of a call that needs a window before one is bound.
inline constexpr const char* WINDOW_NOT_READY = "窗口尚未就绪";

// What a file dialog gave. Ask without holding any lock: the dialog waits
// for the user and for the window's own thread.
struct DialogAnswer {
  enum class Outcome { kNoWindow, kCancelled, kChosen };
  Outcome outcome = Outcome::kNoWindow;
  std::vector<std::string> paths;  // at least one when chosen

  bool chosen() const { return outcome == Outcome::kChosen; }
  const std::string& first() const { return paths.front(); }
};

// Opens the dialog on `window`; an empty choice counts as cancelled.
DialogAnswer ask_file_dialog(const std::shared_ptr<Window>& window,
                             const FileDialogRequest& request);

}  // namespace quillmoor::services
