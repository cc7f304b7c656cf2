// The notebook's tools for the user's own AI agents (Codex CLI, Claude Code and
// other MCP clients): their names, what they take and answer (JSON Schema), and
// which of them only read. What a user allows them is one setting of three levels.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"

namespace quillmoor::outside_tools {

enum class Permission { off, read, write };

std::optional<Permission> permission_from(std::string_view text);
const char* permission_text(Permission permission);

// The tools `permission` allows, as MCP Tool objects (name, title, description,
// inputSchema, outputSchema, annotations).
json::array tool_descriptors(Permission permission);
// Whether `name` is a tool of the catalogue, and whether it only reads.
bool is_tool(std::string_view name);
bool is_read_tool(std::string_view name);

// The resources: the day's report as text, the open tasks as JSON.
inline constexpr const char* REPORT_TODAY_URI = "quillmoor://report/today";
inline constexpr const char* OPEN_TASKS_URI = "quillmoor://tasks/open";
json::array resource_descriptors();

}  // namespace quillmoor::outside_tools
