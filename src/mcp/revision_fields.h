// What the program answers is in the latest protocol revision's shape; a client
// that negotiated an earlier one gets it without the fields that revision lacks.
#pragma once

#include <string_view>

#include "core/json.h"

namespace quillmoor::mcp {

// A Tool: `title` and `outputSchema` came with 2025-06-18 (an earlier client
// finds the title among the annotations instead), the annotations with 2025-03-26.
json::object tool_for(json::object tool, std::string_view revision);
// A CallToolResult: `structuredContent` came with 2025-06-18; an earlier client
// gets it as JSON text in the content, unless a text block holds it already.
// Content blocks of a kind the revision lacks are left out.
json::object call_result_for(json::object result, std::string_view revision);
// A Resource: `title` came with 2025-06-18.
json::object resource_for(json::object resource, std::string_view revision);

}  // namespace quillmoor::mcp
