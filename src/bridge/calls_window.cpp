#include "bridge/call_styles.h"
#include "bridge/call_table.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

void add_window_calls(CallTable& table) {
  table["begin_resize"] = [](DesktopApi& api, const json::array& args) -> json::value {
    return boolean_call([&] { return api.begin_resize(arg(args, 0)); });
  };
  // A size or position that is not a number fails the call rather than answering false.
  table["resize_window"] = [](DesktopApi& api, const json::array& args) -> json::value {
    return api.resize_window(arg(args, 0), arg(args, 1), arg(args, 2), arg(args, 3));
  };
  table["window_action"] = [](DesktopApi& api, const json::array& args) -> json::value {
    return boolean_call([&] { return api.window_action(arg(args, 0)); });
  };
}

}  // namespace quillmoor::bridge
