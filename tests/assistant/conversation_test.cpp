/*
 * Checks how a chat payload becomes model messages. prepare_copilot_messages refuses empty or
 * malformed input with a UserError, and keeps trimmed user and assistant turns within count and
 * length limits. compact_chat_messages folds older turns into one summary message under a
 * character budget. Test messages are runs of one letter per position, so the letter shows which
 * message was kept.
 */
#include "assistant/conversation.h"

#include <gtest/gtest.h>

#include "core/json_rules.h"
#include "core/text.h"
#include "core/user_error.h"
#include "support/test_support.h"

namespace quillmoor::assistant {
namespace {

using quillmoor::testing::js;

json::object message(const std::string& role, const std::string& content) {
  return json::object{{"role", role}, {"content", content}};
}

// Messages alternating user and assistant, each `length` characters of one letter.
json::array conversation(std::size_t count, std::size_t length) {
  json::array out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(message(i % 2 == 0 ? "user" : "assistant",
                          std::string(length, static_cast<char>('a' + i % 26))));
  }
  return out;
}

std::string content_of(const json::value& message) {
  return core::as_text(message.as_object().at("content"));
}

// Gives the refusal text, or an empty string when the payload is accepted.
std::string refusal(const json::value& payload) {
  try {
    prepare_copilot_messages(payload);
  } catch (const UserError& refused) {
    return refused.what();
  }
  return "";
}

// A payload with no user message holding visible text is refused the same way as one with no
// messages at all.
TEST(PrepareMessages, RefusalsAndWhatIsKept) {
  EXPECT_EQ(refusal(json::object{}), "请输入问题");
  EXPECT_EQ(refusal(js(R"({"messages": {"role": "user"}})")), "对话格式不正确");
  EXPECT_EQ(refusal(js(R"({"messages": ["纯文本", {"role": "system", "content": "x"},
                                         {"role": "user", "content": " \n "}]})")),
            "请输入问题");

  // Plain strings and system entries are dropped, and content is trimmed and made text.
  // Attachments are capped at three, and a value that is not an array becomes empty.
  const json::array prepared = prepare_copilot_messages(js(R"({"messages": [
      "纯文本", {"role": "system", "content": "规则"}, {"role": "user", "content": "  你好  ",
       "attachments": [1, 2, 3, 4]}, {"role": "assistant", "content": 42, "attachments": "x"}]})"));
  EXPECT_EQ(prepared, js(R"([{"role": "user", "content": "你好", "attachments": [1, 2, 3]},
                             {"role": "assistant", "content": "42", "attachments": []}])"));

  // Only the last 30 entries are looked at; within budget the last 20 go unchanged.
  json::object payload{{"messages", conversation(35, 100)}};
  const json::array kept = prepare_copilot_messages(payload);
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(content_of(kept.back()), std::string(100, static_cast<char>('a' + 34 % 26)));
  // Of 35 messages, indices 5 to 34 are looked at and 15 to 34 kept, so the first kept is letter
  // p.
  EXPECT_EQ(content_of(kept.front()), std::string(100, static_cast<char>('a' + 15 % 26)));

  // Content is cut to 20000 code points, counted as characters, not bytes.
  const json::array cut = prepare_copilot_messages(
      json::object{{"messages", json::array{message("user", std::string(20001, 'x'))}}});
  EXPECT_EQ(core::cp_length(content_of(cut.back())), 20000u);
}

TEST(CompactMessages, LongConversationsAreSummarised) {
  // 12 × 3,000: the first 4 summarised, the oldest of the last 8 dropped.
  json::array result = compact_chat_messages(conversation(12, 3000));
  ASSERT_EQ(result.size(), 8u);
  const std::string summary = content_of(result[0]);
  EXPECT_TRUE(summary.starts_with("较早对话摘要（仅用于延续上下文）：\n- 用户: aaa")) << summary;
  EXPECT_NE(summary.find("\n- 小Quillmoor: bbb"), std::string::npos);
  const std::string heading = "较早对话摘要（仅用于延续上下文）：\n";
  // Each summary line is a 6- or 14-character prefix plus the first 240 characters of its message,
  // and four lines add three line breaks.
  EXPECT_EQ(core::cp_length(summary),
            core::cp_length(heading) + 2 * (6 + 240) + 2 * (14 + 240) + 3);
  // Message 4 (e) was dropped to fit, so f comes first after the summary.
  EXPECT_EQ(content_of(result[1]), std::string(3000, 'f'));
  EXPECT_EQ(result[0].as_object().size(), 2u);  // no attachments

  // Two long messages: nothing older, so the summary is its heading alone.
  result = compact_chat_messages(json::array{message("user", std::string(20000, 'x')),
                                             message("assistant", std::string(20000, 'y'))});
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(content_of(result[0]), "较早对话摘要（仅用于延续上下文）：\n");
  EXPECT_EQ(content_of(result[1]), std::string(20000, 'y'));

  // Summary lines fold white space; the oldest recent messages go until it fits.
  json::array spaced = conversation(9, 10);
  spaced[0].as_object()["content"] = "第一行\n\n  第二行\t结束";
  // A budget of 60 and 8 recent messages leaves room for only two of them, h and i.
  result = compact_chat_messages(spaced, 60, 8);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(content_of(result[0]), heading + "- 用户: 第一行 第二行 结束");
  EXPECT_EQ(content_of(result[1]), std::string(10, 'h'));

  // A summary longer than the budget leaves is cut to what is left (at least 200).
  result = compact_chat_messages(conversation(30, 100), 1000, 8);
  ASSERT_EQ(result.size(), 2u);
  // The one kept message uses 100 of the 1000, leaving 900 for the summary. With 300, 200 is left.
  EXPECT_EQ(core::cp_length(content_of(result[0])), 900u);
  result = compact_chat_messages(conversation(30, 100), 300, 8);
  EXPECT_EQ(core::cp_length(content_of(result[0])), 200u);
}

}  // namespace
}  // namespace quillmoor::assistant
