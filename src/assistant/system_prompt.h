// The assistant's system prompt: its role and rules, the tag instructions the
// agent settings allow, the user's own instructions, the instruction block of
// skills and workspace files, and the notebook context for the question.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::assistant {

// The prompt for the agent configuration `agent_config`, the instruction block
// (already built, "" or starting with its own line breaks) and the context
// text retrieved for the question.
std::string agent_system_prompt(const json::object& agent_config,
                                std::string_view instruction_block, std::string_view context_text);

}  // namespace quillmoor::assistant
