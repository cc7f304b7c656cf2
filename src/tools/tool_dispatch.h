// The single entry of the read-only tools: a validated action and the agent
// configuration in, the tool's text out. Failures are thrown (UserError for the
// messages the page shows); the caller turns them into its result.
#pragma once

#include <string>

#include "core/json.h"

namespace quillmoor::tools {

std::string execute_read_only_tool(const json::value& action, const json::value& config);

}  // namespace quillmoor::tools
