#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

void add_window_calls(CallTable& calls) {
  using Api = DesktopApi;
  calls.add("begin_resize", &Api::begin_resize, Style::boolean);
  // A size or position that is not a number fails the call rather than answering false.
  calls.add("resize_window", &Api::resize_window, Style::raising);
  calls.add("window_action", &Api::window_action, Style::boolean);
  calls.add("notify_desktop", &Api::notify_desktop, Style::raising);
}

}  // namespace quillmoor::bridge
