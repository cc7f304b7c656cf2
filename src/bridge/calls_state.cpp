#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

void add_state_calls(CallTable& calls) {
  calls.add("get_state", &DesktopApi::get_state_text, Style::raising);
}

}  // namespace quillmoor::bridge
