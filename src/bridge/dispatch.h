// The one table of calls a page may make: name → handler with positional JSON
// arguments. Nothing outside it is reachable from a page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/call_binder.h"
#include "core/json.h"

namespace quillmoor::bridge {

// Runs the named call. Raises UserError for a name outside the table; the
// call's own failures propagate as its result style allows.
json::value dispatch(DesktopApi& api, std::string_view name, const json::array& args);
// dispatch for hosts, which write the answer out once: a large one comes already
// written.
CallAnswer dispatch_answer(DesktopApi& api, std::string_view name, const json::array& args);

bool is_bridge_call(std::string_view name);
std::vector<std::string> bridge_call_names();

}  // namespace quillmoor::bridge
