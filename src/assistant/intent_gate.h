// Two corrections applied to every finished answer: write actions nobody asked
// for are dropped, and a web search the user asked for but the model did not
// emit is added. Both read the prepared conversation and the agent section of
// the agent configuration; a missing setting counts as false.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::assistant {

// A user message beginning with this carries a read-only tool's output back to
// the model; it is no request of the user's.
inline constexpr std::string_view TOOL_RESULT_PREFIX = "[小Quillmoor只读工具执行结果]";

// Write words anywhere in the last three user messages, or a short
// confirmation as the whole latest one.
bool has_write_intent(const json::array& messages);

// The actions that may reach the user, in order: read-only tool actions always;
// write actions only when writing is enabled and allowed and the user asked.
json::array filter_agent_actions_for_intent(const json::array& actions, const json::object& agent,
                                            const json::array& messages);

struct ReconciledAnswer {
  std::string content;
  json::array actions;
};

// With web tools on and no web action from the model: a search request in the
// latest user message becomes a search_web action (and a short answer saying
// so); a question whether the assistant can go online gets the fixed yes.
ReconciledAnswer reconcile_web_tool_response(std::string content, json::array actions,
                                             const json::object& agent,
                                             const json::array& messages);

}  // namespace quillmoor::assistant
