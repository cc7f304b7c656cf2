// The one table of calls a page may make: name → handler with positional JSON
// arguments. Nothing outside it is reachable from a page.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillmoor::bridge {

class DesktopApi;

using Handler = std::function<json::value(DesktopApi&, const json::array& args)>;

// Runs the named call. Raises UserError for a name outside the table; the
// call's own failures propagate as its result style allows.
json::value dispatch(DesktopApi& api, std::string_view name, const json::array& args);

bool is_bridge_call(std::string_view name);
std::vector<std::string> bridge_call_names();

// The argument at `index`, or null when the page left it out.
const json::value& arg(const json::array& args, std::size_t index);

}  // namespace quillmoor::bridge
