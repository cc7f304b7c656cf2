/*
 * Tests two filters over the actions a model answer asks for. filter_agent_actions_for_intent
 * keeps read actions such as read_workspace_file. It drops write actions such as create_task
 * unless the settings allow writes and a recent user message asks for one.
 * reconcile_web_tool_response looks at the latest user message and, with web tools on, does one of
 * three things: it appends a search_web action with a query taken from that message and replaces
 * the answer text, it answers a question about web access, or it leaves everything alone.
 */
#include "assistant/intent_gate.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quillmoor::assistant {
namespace {

using quillmoor::testing::js;

// Wraps each text as a user-role message, in the order given; an empty list gives an empty array,
// which the gates treat as no request.
json::array users(std::initializer_list<const char*> texts) {
  json::array out;
  for (const char* text : texts) out.push_back(json::object{{"role", "user"}, {"content", text}});
  return out;
}

// The one settings object here under which writes pass: enable_actions is the boolean true and
// both modes are set as shown; SettingsCanForbidWrites shows each departure from it removing the
// write.
const json::object kWriting{
    {"enable_actions", true}, {"permission_mode", "work_write"}, {"approval_policy", "always"}};
// kCreate stands for a write and kRead for a read; every case passes both, so the expected result
// is either both in the same order or kRead alone.
const json::value kCreate = js(R"({"type": "create_task", "title": "写周报"})");
const json::value kRead = js(R"({"type": "read_workspace_file", "path": "a.md"})");

// The same short reply passes with one full-width exclamation mark, but not with two ASCII ones or
// with more words after a comma, and surrounding spaces are trimmed. A write request followed by
// two short user replies still counts, but followed by three it does not. Messages starting with
// the read-only tool result prefix are skipped when counting back. No messages, or only assistant
// messages, never allow a write.
TEST(IntentGate, WriteActionsNeedAnExplicitRequest) {
  struct Case {
    json::array messages;
    bool writes;
  } cases[] = {
      {users({"今天有什么安排"}), false},
      {users({"帮我把周报记录下来"}), true},
      {users({"查看工作记录"}), true},
      {users({"好的！"}), true},
      {users({"好的，谢谢"}), false},
      {users({"好的!!"}), false},
      {users({"  继续。 "}), true},
      {users({"新建任务：写周报", "嗯", "然后呢"}), true},
      {users({"新建任务：写周报", "嗯", "然后呢", "还有吗"}), false},
      {users({"新建任务：写周报", "嗯", "[小Quillmoor只读工具执行结果]\n文件内容", "然后呢"}),
       true},
      {users({"好的", "[小Quillmoor只读工具执行结果]\n确认"}), true},
      {users({}), false},
      {json::array{json::object{{"role", "assistant"}, {"content", "我来创建"}}}, false},
  };
  for (const auto& c : cases) {
    const json::array kept =
        filter_agent_actions_for_intent(json::array{kCreate, kRead}, kWriting, c.messages);
    // The messages are streamed into the failure text so a failing case names itself.
    EXPECT_EQ(kept, c.writes ? (json::array{kCreate, kRead}) : (json::array{kRead})) << c.messages;
  }
}

// Even with a confirming message, writes are dropped for empty settings, for enable_actions given
// as the string "true" instead of a boolean, and when either approval_policy or permission_mode is
// read_only.
TEST(IntentGate, SettingsCanForbidWrites) {
  const json::array confirmed = users({"确认"});
  for (const json::object& agent : {
           json::object{},
           json::object{{"enable_actions", "true"}},
           json::object{{"enable_actions", true}, {"approval_policy", "read_only"}},
           json::object{{"enable_actions", true}, {"permission_mode", "read_only"}},
       }) {
    EXPECT_EQ(filter_agent_actions_for_intent(json::array{kCreate, kRead}, agent, confirmed),
              json::array{kRead})
        << agent;
  }
}

// Only the last message decides; the earlier one never reaches a query. The query keeps just the
// first line and loses the request words, the colon with the spaces after it, and a trailing
// question mark, and the answer becomes a status line quoting it. Capability questions get
// kCapability and no action, and other messages leave the answer as given.
TEST(WebRecovery, SearchRequestsAndCapabilityQuestions) {
  const json::object web{{"enable_web_tools", true}};
  const char* kCapability =
      "可以。联网搜索与公开网页读取已经开启。告诉我想查的主题或直接发链接，我会自动检索并整理结果"
      "。";
  struct Case {
    const char* latest;
    const char* content;
    const char* query;  // "" for no action added
  } cases[] = {
      {"联网搜索 今天的汇率", "正在联网搜索“今天的汇率”的公开资料。", "今天的汇率"},
      {"帮我查询一下项目进度吗？", "正在联网搜索“项目进度”的公开资料。", "项目进度"},
      {"网上帮我 检索：  C++20 协程\n第二行", "正在联网搜索“C++20 协程”的公开资料。", "C++20 协程"},
      {"你能联网吗", kCapability, ""},
      {"可以搜索吗", kCapability, ""},
      {"联网能力怎么样", kCapability, ""},
      {"今天天气不错", "原回答", ""},
  };
  for (const auto& c : cases) {
    ReconciledAnswer answer =
        reconcile_web_tool_response("原回答", json::array{kRead}, web, users({"更早的", c.latest}));
    EXPECT_EQ(answer.content, c.content) << c.latest;
    json::array want{kRead};
    // An empty query means the case expects the actions unchanged; otherwise search_web is
    // appended after the existing kRead.
    if (*c.query != '\0') want.push_back(json::object{{"type", "search_web"}, {"query", c.query}});
    EXPECT_EQ(answer.actions, want) << c.latest;
  }

  // 300 ASCII characters after the search word yield a query of exactly 200 bytes, so long topics
  // are cut to that length; the empty answer and empty action list show that recovery needs
  // neither.
  const std::string long_topic(300, 'x');
  EXPECT_EQ(reconcile_web_tool_response("", {}, web, users({("搜索" + long_topic).c_str()}))
                .actions[0]
                .as_object()
                .at("query")
                .as_string()
                .size(),
            200u);
}

// Both text and actions must come back unchanged in each of these cases: enable_web_tools missing
// or not a boolean, or the model already asking for fetch_url. The same holds when the latest
// message is a read-only tool result, when it holds only spaces although the one before asks for a
// search, and when there are no messages.
TEST(WebRecovery, LeavesTheAnswerAlone) {
  const json::array search = users({"联网搜索 今天的汇率"});
  const json::value fetch = js(R"({"type": "fetch_url", "url": "https://example.com/"})");
  struct Case {
    json::object agent;
    json::array actions;
    json::array messages;
  } cases[] = {
      {{}, {}, search},
      {{{"enable_web_tools", "yes"}}, {}, search},
      {{{"enable_web_tools", true}}, {fetch}, search},
      {{{"enable_web_tools", true}},
       {},
       users({"[小Quillmoor只读工具执行结果]\n联网搜索 今天的汇率"})},
      {{{"enable_web_tools", true}}, {}, users({"联网搜索 今天的汇率", "  "})},
      {{{"enable_web_tools", true}}, {}, json::array{}},
  };
  for (const auto& c : cases) {
    ReconciledAnswer answer = reconcile_web_tool_response("原回答", c.actions, c.agent, c.messages);
    EXPECT_EQ(answer.content, "原回答") << c.agent << c.messages;
    EXPECT_EQ(answer.actions, c.actions) << c.agent;
  }
}

}  // namespace
}  // namespace quillmoor::assistant
