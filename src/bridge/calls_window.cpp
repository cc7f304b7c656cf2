#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_window_calls(CallTable& calls) {
  using Window = services::WindowService;
  calls.add("begin_resize", &Window::begin_resize, Style::boolean);
  // A size or position that is not a number fails the call rather than answering false.
  calls.add("resize_window", &Window::resize_window, Style::raising);
  calls.add("window_action", &Window::window_action, Style::boolean);
  calls.add("notify_desktop", &Window::notify_desktop, Style::raising);
  calls.add("notify_task_reminder", &Window::notify_task_reminder, Style::raising);
  calls.add("save_markdown_file", &Window::save_markdown_file, Style::envelope);
}

}  // namespace quillmoor::bridge
