// The conversation the page sends, shaped for the model: the last messages
// kept clean, older turns folded into one summary when it runs long.
#pragma once

#include <cstddef>

#include "core/json.h"

namespace quillmoor::assistant {

inline constexpr std::size_t MESSAGES_LOOKED_AT = 30;
inline constexpr std::size_t MESSAGE_CONTENT_LIMIT = 20000;
inline constexpr std::size_t ATTACHMENTS_KEPT = 3;
inline constexpr std::size_t CONVERSATION_BUDGET = 24000;
inline constexpr std::size_t RECENT_MESSAGES_KEPT = 8;

// The request's messages ({role, content, attachments}) from the payload's
// "messages": UserError "对话格式不正确" when it is not an array, "请输入问题"
// when no user or assistant message with content is left.
json::array prepare_copilot_messages(const json::value& payload);

// Within `budget` characters of content: the last 20 messages as they are;
// beyond it, a summary of older turns ahead of the most recent `recent`
// messages, dropping the oldest of those until it fits.
json::array compact_chat_messages(const json::array& messages,
                                  std::size_t budget = CONVERSATION_BUDGET,
                                  std::size_t recent = RECENT_MESSAGES_KEPT);

}  // namespace quillmoor::assistant
