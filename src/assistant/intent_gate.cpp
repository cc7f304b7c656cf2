/*
 * Checks the assistant's finished answer against what the user actually wrote. user_messages pulls
 * the user's own turns and skips tool-result echoes. has_write_intent scans the last three of them
 * for write words and checks whether the latest is a bare confirmation.
 * filter_agent_actions_for_intent uses that result, together with the agent's flags, to strip
 * write actions. reconcile_web_tool_response looks only at the latest user message and either adds
 * a search_web action or replaces the text with a fixed capability answer. The regex patterns are
 * built once, on first use, as function-local statics.
 */
#include "assistant/intent_gate.h"

#include <algorithm>
#include <vector>

#include "agent/agent_config.h"
#include "assistant/action_tags.h"
#include "core/json_rules.h"
#include "core/regex.h"
#include "core/text.h"

namespace quillmoor::assistant {

namespace {

constexpr std::size_t kRecentUserMessages = 3;
constexpr std::size_t kTopicLimit = 200;
constexpr const char* kCapabilityReply =
    "可以。联网搜索与公开网页读取已经开启。告诉我想查的主题或直接发链接，我会自动检索并整理结果。";

const core::Regex& write_intent() {
  static const core::Regex pattern(
      "新建|创建|新增|添加|加入|记下|记录|保存|写入|完成|标记|删除|移除|修改|更新|改成|调整|执行|"
      "照做|确认");
  return pattern;
}

const core::Regex& affirmative_intent() {
  // Used with matches_whole, so a confirmation word counts only as the entire message, with at
  // most one closing mark.
  static const core::Regex pattern("(?:好|好的|可以|是的|确认|执行吧|照做|继续)[！!。.]?");
  return pattern;
}

const core::Regex& web_topic() {
  static const core::Regex pattern(
      R"((?:联网|上网|网页|网上)?\s*(?:帮我)?\s*(?:搜索|搜一下|查一下|查询|检索)\s*(?:一下)?)"
      R"([：:，,\s]*([^\n]+))");
  return pattern;
}

const core::Regex& web_capability() {
  static const core::Regex pattern(
      "(?:能不能|能否|能|可以|支持|会|有没有)[^\\n]{0,12}(?:联网|上网|网页|网上|搜索)|"
      "(?:联网|上网|网页|网上|搜索)[^\\n]{0,12}(?:能不能|能否|可以|支持|会|能力)");
  return pattern;
}

// The user's own messages, trimmed, in order; tool results left out.
std::vector<std::string> user_messages(const json::array& messages) {
  std::vector<std::string> out;
  for (const json::value& message : messages) {
    const json::object& fields = core::object_view(message);
    const json::value* role = core::member(fields, "role");
    if (role == nullptr || *role != json::value("user")) continue;
    const json::value* content = core::member(fields, "content");
    std::string text = content != nullptr ? core::as_text(*content) : std::string();
    // The prefix is tested before trimming, so tool results are recognised only when the prefix is
    // at the very start.
    if (text.starts_with(TOOL_RESULT_PREFIX)) continue;
    out.push_back(core::trimmed(text));
  }
  return out;
}

json::array read_only_only(const json::array& actions) {
  json::array kept;
  for (const json::value& action : actions) {
    if (is_read_only_tool(action)) kept.push_back(action);
  }
  return kept;
}

// The topic without blanks, line ends and closing marks or particles at either end.
std::string trimmed_topic(std::string_view topic) {
  // The pattern is anchored at both ends, so only leading and trailing runs are removed and marks
  // inside the topic stay.
  static const core::Regex ends(R"(\A[ \t\r\n。！？?!吗呢呀]+|[ \t\r\n。！？?!吗呢呀]+\z)");
  return core::cp_cut(ends.replace_all(topic, ""), kTopicLimit);
}

bool has_web_action(const json::array& actions) {
  return std::any_of(actions.begin(), actions.end(), [](const json::value& action) {
    const json::value* type = core::member(core::object_view(action), "type");
    return type != nullptr &&
           (*type == json::value("fetch_url") || *type == json::value("search_web"));
  });
}

}  // namespace

bool has_write_intent(const json::array& messages) {
  const std::vector<std::string> users = user_messages(messages);
  // Five user messages give skip 2, so messages 2 to 4 are joined with newlines and searched
  // together.
  const std::size_t skip =
      users.size() > kRecentUserMessages ? users.size() - kRecentUserMessages : 0;
  std::string recent;
  for (std::size_t i = skip; i < users.size(); ++i) {
    if (i > skip) recent += "\n";
    recent += users[i];
  }
  const std::string latest = users.empty() ? std::string() : users.back();
  // The two checks look at different ranges: write words anywhere in the recent three, a
  // confirmation only in the latest.
  return write_intent().search(recent).has_value() || affirmative_intent().matches_whole(latest);
}

json::array filter_agent_actions_for_intent(const json::array& actions, const json::object& agent,
                                            const json::array& messages) {
  // Any one of these conditions is enough to reduce the actions to read-only tools, keeping their
  // order.
  if (!core::member_is_flag(agent, "enable_actions", true) || agent::writes_refused(agent) ||
      !has_write_intent(messages)) {
    return read_only_only(actions);
  }
  return actions;
}

ReconciledAnswer reconcile_web_tool_response(std::string content, json::array actions,
                                             const json::object& agent,
                                             const json::array& messages) {
  ReconciledAnswer answer{std::move(content), std::move(actions)};
  if (!core::member_is_flag(agent, "enable_web_tools", true) || has_web_action(answer.actions))
    return answer;
  const std::vector<std::string> users = user_messages(messages);
  // Returns the answer unchanged when there is no user turn or the latest one is empty after
  // trimming.
  if (users.empty() || users.back().empty()) return answer;
  const std::string& latest = users.back();

  if (std::optional<core::RegexMatch> match = web_topic().search(latest)) {
    // For "帮我搜索一下 今天的天气？" the capture is "今天的天气？", and trimming leaves "今天的天气".
    const std::string topic = trimmed_topic(match->groups.at(1).value_or(""));
    if (!topic.empty()) {
      answer.content = "正在联网搜索“" + topic + "”的公开资料。";
      answer.actions.push_back(json::object{{"type", "search_web"}, {"query", topic}});
      return answer;
    }
  }
  // Reached when there is no search phrase or its topic trims to nothing; only the text changes
  // and no action is added.
  if (web_capability().search(latest)) answer.content = kCapabilityReply;
  return answer;
}

}  // namespace quillmoor::assistant
