// The tags by which the model proposes changes and read-only tool runs:
// "<quillmoor_action>{…}</quillmoor_action>" appended to an answer. Extraction
// pulls them out and leaves clean text; validation turns each body into an
// action with bounded, typed fields, or into nothing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace quillmoor::assistant {

inline constexpr std::array<std::string_view, 5> READ_ONLY_TOOL_TYPES = {
    "fetch_url", "search_web", "list_workspace", "search_workspace", "read_workspace_file"};

inline constexpr std::array<std::string_view, 15> ACTION_TYPES = {
    "create_task", "complete_task", "create_record",  "create_project",   "add_project_task",
    "update_task", "delete_task",   "update_project", "delete_project",   "batch",
    "fetch_url",   "search_web",    "list_workspace", "search_workspace", "read_workspace_file"};

inline constexpr int MAX_ACTIONS = 5;
inline constexpr std::string_view ACTIONS_READY_TEXT = "我已准备好建议操作，请确认后执行。";
inline constexpr std::string_view UNREADABLE_ACTIONS_TEXT =
    "模型返回了无法识别的操作格式，请重新描述需求后再试。";

// Whether the value is an object whose `type` names a read-only tool.
bool is_read_only_tool(const json::value& value);

// The action the value describes, or nothing when it is not an object, its type
// is unknown, or its type's required fields are missing.
std::optional<json::object> validate_agent_action(const json::value& value);

// The action the page hands back to be carried out, checked as a tag is; a batch is
// refused whole when any of its steps fails the check, never run in part.
std::optional<json::object> validate_approved_action(const json::value& value);

struct ExtractedActions {
  std::string text;     // what the user reads
  json::array actions;  // at most five, in order of appearance
};
ExtractedActions extract_agent_actions(std::string_view answer);

// The value as text, trimmed, cut to `limit` characters; false-like values give "".
std::string clean_text(const json::value* value, std::size_t limit);
// The first eight entries of an array, each cleaned to 30 characters, empties dropped.
json::array clean_tags(const json::value* value);

}  // namespace quillmoor::assistant
