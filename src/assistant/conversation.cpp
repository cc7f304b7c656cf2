/*
 * Turns the page's raw message list into the conversation sent to the model.
 * prepare_copilot_messages checks the payload and keeps user and assistant turns with trimmed,
 * length-capped content and at most three attachments. It then passes them to
 * compact_chat_messages. If their content fits the budget, that function returns the last twenty
 * messages unchanged. Otherwise it replaces the older turns with one user-role summary message and
 * drops the oldest recent turns until the total fits. All lengths are counted in code points by
 * core::cp_length, not bytes.
 */
#include "assistant/conversation.h"

#include <algorithm>
#include <string>

#include "core/json_rules.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/user_error.h"

namespace quillmoor::assistant {

namespace {

constexpr std::size_t kLastKept = 20;
constexpr std::size_t kSummaryLineLimit = 240;
constexpr std::size_t kSummaryFloor = 200;
constexpr const char* kSummaryHeading = "较早对话摘要（仅用于延续上下文）：";

// Only these two roles survive preparation and compaction; any other role sent by the page is
// dropped.
bool is_chat_role(std::string_view role) { return role == "user" || role == "assistant"; }

std::string text_of(const json::object& message, std::string_view key) {
  const json::value* value = core::member(message, key);
  return value != nullptr ? core::as_text(*value) : std::string();
}

// The message must be an object; compact_chat_messages stores only objects in its kept list, so
// as_object holds there.
std::size_t content_length(const json::value& message) {
  return core::cp_length(text_of(message.as_object(), "content"));
}

std::size_t total_length(const json::array& messages) {
  std::size_t total = 0;
  for (const json::value& message : messages) total += content_length(message);
  return total;
}

json::array last(const json::array& items, std::size_t count) {
  const std::size_t skip = items.size() > count ? items.size() - count : 0;
  return json::array(items.begin() + static_cast<std::ptrdiff_t>(skip), items.end());
}

// Summarises at most the last twenty older messages, each with blanks collapsed and cut to 240
// code points. A message whose line comes out empty is skipped, and an empty `older` yields the
// heading alone.
std::string summary_of(const json::array& older) {
  std::string text = std::string(kSummaryHeading) + "\n";
  bool first = true;
  for (const json::value& message : last(older, kLastKept)) {
    const json::object& fields = message.as_object();
    const std::string line =
        core::cp_cut(core::single_blanks(text_of(fields, "content")), kSummaryLineLimit);
    if (line.empty()) continue;
    if (!first) text += "\n";
    first = false;
    text += "- ";
    text += text_of(fields, "role") == "user" ? "用户" : "小Quillmoor";
    text += ": " + line;
  }
  return text;
}

// The first few attachments as the page sent them; none unless they are a list.
json::array first_attachments(const json::object& message) {
  json::array kept;
  const json::value* attachments = core::member(message, "attachments");
  if (attachments == nullptr || !attachments->is_array()) return kept;
  for (const json::value& attachment : attachments->get_array()) {
    if (kept.size() == ATTACHMENTS_KEPT) break;
    kept.push_back(attachment);
  }
  return kept;
}

}  // namespace

json::array prepare_copilot_messages(const json::value& payload) {
  const json::object& fields = core::object_view(payload);
  const json::value* given = core::member(fields, "messages");
  if (given != nullptr && !given->is_array()) throw UserError("对话格式不正确");
  json::array messages;
  if (given != nullptr) {
    // The window of thirty is taken before filtering, so skipped entries inside it shrink the
    // result rather than pulling in earlier messages.
    for (const json::value& entry : last(given->get_array(), MESSAGES_LOOKED_AT)) {
      if (!entry.is_object()) continue;
      const json::object& item = entry.get_object();
      const std::string role = text_of(item, "role");
      const std::string content = core::trimmed(text_of(item, "content"));
      if (!is_chat_role(role) || content.empty()) continue;
      messages.push_back(json::object{{"role", role},
                                      {"content", core::cp_cut(content, MESSAGE_CONTENT_LIMIT)},
                                      {"attachments", first_attachments(item)}});
    }
  }
  if (messages.empty()) throw UserError(quillmoor::messages::EMPTY_QUESTION);
  return compact_chat_messages(messages);
}

json::array compact_chat_messages(const json::array& messages, std::size_t budget,
                                  std::size_t recent) {
  json::array kept;
  for (const json::value& message : messages) {
    if (!message.is_object()) continue;
    const json::object& fields = message.get_object();
    if (is_chat_role(text_of(fields, "role")) &&
        !core::trimmed(text_of(fields, "content")).empty()) {
      kept.push_back(message);
    }
  }
  // Sums the untrimmed content of every kept message. Under budget nothing is summarised, yet more
  // than twenty messages are still cut to the last twenty.
  if (total_length(kept) <= budget) return last(kept, kLastKept);

  // With eight recent and twelve kept, split is 4: messages 0 to 3 are summarised and 4 to 11
  // follow. With six kept, split is 0 and the summary is only its heading.
  const std::size_t split = kept.size() > recent ? kept.size() - recent : 0;
  const json::array older(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(split));
  json::array result{json::object{{"role", "user"}, {"content", summary_of(older)}}};
  result.insert(result.end(), kept.begin() + static_cast<std::ptrdiff_t>(split), kept.end());
  while (result.size() > 2 && total_length(result) > budget) result.erase(result.begin() + 1);

  const std::size_t others = total_length(result) - content_length(result[0]);
  // The summary gets what the other messages leave, but never less than 200. With budget 24000,
  // others of 23000 give a limit of 1000, and others of 24500 give 200.
  const std::size_t limit = std::max(kSummaryFloor, budget > others ? budget - others : 0);
  json::object& summary = result[0].as_object();
  summary["content"] = core::cp_cut(core::as_text(summary["content"]), limit);
  return result;
}

}  // namespace quillmoor::assistant
