// The window the program shows, once one is bound, and the page's own window
// controls. Its lock guards only which window is bound: nothing waits on the
// window's thread while holding it, and it is taken after any other lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/json.h"
#include "services/window.h"

namespace quillmoor::services {

class WindowService {
 public:
  void bind(std::shared_ptr<Window> window);
  // The bound window, or null while none is bound.
  std::shared_ptr<Window> current();
  // Opens a file dialog on the bound window; kNoWindow while none is bound.
  DialogAnswer ask_file_dialog(const FileDialogRequest& request);
  // Logs what the page sees of the bridge; runs after every page load.
  void log_bridge_state();
  // The native window id, 0 when there is none or it cannot be read.
  std::int64_t native_handle();

  // Frameless window control: the page's own title bar, buttons and borders.
  bool begin_resize(const json::value& edge);
  // Raises UserError when a value is not a number.
  bool resize_window(const json::value& width, const json::value& height, const json::value& x,
                     const json::value& y);
  bool window_action(const json::value& action);
  // A desktop notification through the bound window: {shown: true} when the
  // desktop shows it, {shown: false, use_page: true} when the page must show
  // its own. Raises UserError for an empty title.
  json::object notify_desktop(const json::value& title, const json::value& body);
  // notify_desktop for a task's reminder, with 完成 and 稍后提醒 where the desktop has buttons.
  json::object notify_task_reminder(const json::value& title, const json::value& body,
                                    const json::value& task_id);
  // A Markdown text the page made (a report), saved where the user picks in a save
  // dialog that suggests `name`: {ok, filename}, {ok: false, cancelled: true}, or
  // refused while no window is bound or the file cannot be written.
  json::object save_markdown_file(const json::value& name, const json::value& text);

 private:
  // A desktop notification, a task's reminder when `task_id` names one.
  json::object notify(const json::value& title, const json::value& body,
                      const std::string& task_id);

  std::mutex lock_;
  std::shared_ptr<Window> window_;
};

}  // namespace quillmoor::services
