// The notebook's tools for the user's own AI agents (MCP), through the calls the
// MCP server forwards: what each permission shows, the reads, the writes with
// their undo, the page told of each, and the mistakes an agent can make.
#include <gtest/gtest.h>

#include <set>

#include "core/civil_time.h"
#include "core/json_rules.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;

class OutsideToolsTest : public WindowedBridgeTest {
 protected:
  void SetUp() override {
    WindowedBridgeTest::SetUp();
    // The dates come from the local clock at setup, so the fixture fits whatever day the tests
    // run.
    const core::CivilTime now = core::local_civil_now();
    const std::string today = core::civil_date_text(now);
    const std::string yesterday = core::civil_date_text(core::civil_days_later(now, -1));
    const std::string tomorrow = core::civil_date_text(core::civil_days_later(now, 1));
    json::object doc =
        js(R"({"memo": "第一行", "projects": [{"id": "p1", "name": "发布"}]})").as_object();
    doc["todos"] = json::array{
        task("late", "交报销单", yesterday + " 08:00"), task("today", "今晚复盘", today + " 23:59"),
        task("later", "写周报", tomorrow + " 09:00"), task("plain", "整理桌面", ""),
        json::object{{"_id", "old"}, {"id", "old"}, {"text", "已完成的"}, {"done", true}}};
    start(doc);
  }
  static json::object task(const char* id, const char* text, const std::string& remind) {
    // Both _id and id are set to the same value, as the notebook stores them.
    return json::object{{"_id", id}, {"id", id}, {"text", text}, {"remind_at", remind}};
  }
  // The answer of mcp_call_tool: {result} or {invalid}.
  json::object tool(const std::string& name, const char* arguments = "{}") {
    // The arguments text must be valid JSON for js to parse; the answer holds either result or
    // invalid.
    return state_call("mcp_call_tool", {json::string(name), js(arguments)});
  }
  json::object content(const std::string& name, const char* arguments = "{}") {
    // Fails the test unless the answer is a result without isError, then returns its
    // structuredContent; at() still throws if a member is missing.
    const json::object answer = tool(name, arguments);
    EXPECT_TRUE(answer.contains("result")) << name << ": " << json::serialize(answer);
    const json::object& result = answer.at("result").as_object();
    EXPECT_FALSE(result.at("isError").as_bool()) << json::serialize(result);
    return result.at("structuredContent").as_object();
  }
  std::string error_of(const std::string& name, const char* arguments) {
    // For calls the notebook refuses: the answer is a result flagged isError, and the message is
    // the text of its first content item.
    const json::object result = tool(name, arguments).at("result").as_object();
    EXPECT_TRUE(result.at("isError").as_bool());
    return std::string(result.at("content").as_array()[0].at("text").as_string());
  }
  std::vector<std::string> ids(const json::array& tasks) {
    std::vector<std::string> found;
    for (const json::value& t : tasks) found.emplace_back(t.at("id").as_string());
    return found;
  }
  std::set<std::string> todo_texts() {
    std::set<std::string> texts;
    const json::object state = state_call("get_state");
    for (const json::value& t : state.at("todos").as_array()) {
      texts.emplace(t.at("text").as_string());
    }
    return texts;
  }
  std::size_t tool_count() { return state_call("mcp_list_tools").at("tools").as_array().size(); }
};

TEST_F(OutsideToolsTest, EachPermissionShowsItsToolsAndIsKept) {
  // The default permission is write, which lists all 15 tools, each with the five members checked
  // here.
  EXPECT_EQ(state_call("mcp_list_tools").at("permission"), "write");
  EXPECT_EQ(tool_count(), 15u);
  const json::object all = state_call("mcp_list_tools");
  for (const json::value& t : all.at("tools").as_array()) {
    for (const char* member :
         {"name", "description", "inputSchema", "outputSchema", "annotations"}) {
      EXPECT_TRUE(t.as_object().contains(member)) << t.at("name") << " lacks " << member;
    }
  }
  // Read permission leaves only the six read tools, each marked readOnlyHint.
  call("update_mcp_permission", {"read"});
  std::set<std::string> names;
  const json::object readable = state_call("mcp_list_tools");
  for (const json::value& t : readable.at("tools").as_array()) {
    EXPECT_TRUE(t.at("annotations").at("readOnlyHint").as_bool());
    names.emplace(t.at("name").as_string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"list_tasks", "list_work_records", "list_projects",
                                          "get_memo", "daily_report", "search_notebook"}));
  // A write tool called under read permission gets an invalid answer and adds nothing.
  EXPECT_TRUE(tool("add_task", R"({"text": "不许"})").contains("invalid"));
  EXPECT_EQ(todo_texts().count("不许"), 0u);

  call("update_mcp_permission", {"off"});
  api_.reset();
  // The off setting is checked on a new DesktopApi over the same locations, so it must have been
  // saved; off hides every tool and resource.
  api_ = std::make_unique<DesktopApi>(locations_);  // the setting outlives the program
  EXPECT_EQ(tool_count(), 0u);
  EXPECT_TRUE(state_call("mcp_list_resources").at("resources").as_array().empty());
  // Only off, read and write are accepted.
  EXPECT_EQ(failure_of("update_mcp_permission", {"everything"}), "权限只能是 off、read 或 write");
}

TEST_F(OutsideToolsTest, ListsTasksByViewQueryAndLimit) {
  // Each case gives the arguments, the ids expected in order, and total, which counts every match
  // before limit applies: limit 2 returns two ids but a total of 5.
  struct Case {
    const char* arguments;
    std::vector<std::string> ids;
    std::size_t total;
  };
  for (const Case& c : std::vector<Case>{
           {R"({})", {"late", "today", "later", "plain", "old"}, 5},
           {R"({"view": "today"})", {"today"}, 1},
           {R"({"view": "overdue"})", {"late"}, 1},
           {R"({"view": "planned"})", {"today", "later"}, 2},
           {R"({"view": "done"})", {"old"}, 1},
           {R"({"query": "周报"})", {"later"}, 1},
           {R"({"limit": 2})", {"late", "today"}, 5},
       }) {
    const json::object listed = content("list_tasks", c.arguments);
    EXPECT_EQ(ids(listed.at("tasks").as_array()), c.ids) << c.arguments;
    EXPECT_EQ(listed.at("total").as_int64(), static_cast<std::int64_t>(c.total)) << c.arguments;
  }
}

// Each write answers an undo token; undo takes back that write only, keeping what
// was changed since in other records, and the page is told of both.
TEST_F(OutsideToolsTest, EveryWriteIsUndoneByItsToken) {
  // outside_version counts agent writes, so it must move after add_task.
  const json::value outside_before = state_call("get_state_version").at("outside_version");
  // A relative remind_at text is accepted; only the 15:00 is checked, since the date depends on
  // when the test runs.
  const json::object added = content("add_task", R"({"text": "代理加的", "priority": "高",
                                                     "tags": ["mcp"], "remind_at": "明天 15:00"})");
  EXPECT_EQ(added.at("task").at("priority"), "高");
  EXPECT_TRUE(added.at("task").at("remind_at").as_string().ends_with(" 15:00"));
  const json::object version = state_call("get_state_version");
  EXPECT_NE(version.at("outside_version"), outside_before);
  // The newest notice names the task and carries the same undo token the tool returned.
  const json::object& notice = version.at("notices").as_array().back().as_object();
  EXPECT_EQ(notice.at("text"), "外部工具：已添加任务“代理加的”");
  EXPECT_EQ(notice.at("undo_token"), added.at("undo_token"));

  const std::string completed(
      content("complete_task", R"({"id": "plain"})").at("undo_token").as_string());
  const std::string deleted(
      content("delete_task", R"({"id": "late"})").at("undo_token").as_string());
  const std::string memo(
      content("append_to_memo", R"({"text": "第二行"})").at("undo_token").as_string());
  EXPECT_EQ(state_call("get_state").at("memo"), "第一行\n第二行");
  call("update_todo", {"today", js(R"({"priority": "低"})")});  // the page, meanwhile

  for (const std::string& token :
       {memo, deleted, completed, std::string(added.at("undo_token").as_string())}) {
    EXPECT_EQ(content("undo", ("{\"token\": \"" + token + "\"}").c_str()).at("undone"), true);
  }
  const json::object state = state_call("get_state");
  EXPECT_EQ(state.at("memo"), "第一行");
  // After the four undos, late is back in its place, the added task is gone, plain is pending
  // again, and the page's priority change to today survives.
  EXPECT_EQ(ids(json::array(state.at("todos").as_array())),
            (std::vector<std::string>{"late", "today", "later", "plain", "old"}));
  for (const json::value& t : state.at("todos").as_array()) {
    if (t.at("id") == "plain") EXPECT_FALSE(t.at("done").as_bool());
    if (t.at("id") == "today") EXPECT_EQ(t.at("priority"), "低");
  }
  // A token works once; using it again is refused.
  EXPECT_EQ(error_of("undo", ("{\"token\": \"" + memo + "\"}").c_str()), "该操作已无法撤销");
}

// The page's richer repeats reach an agent as their rule; a repeat the agent sets
// replaces the rule, so the two never disagree.
TEST_F(OutsideToolsTest, ARepeatSetByAnAgentReplacesThePagesRule) {
  // The page sets a weekly repeat on chosen days, which an agent sees as repeat_rule.
  call("update_todo",
       {"plain", js(R"({"repeat": "weekly", "repeat_rule": "FREQ=WEEKLY;BYDAY=MO,WE,FR"})")});
  const auto plain = [&] {
    const json::object listed = content("list_tasks", R"({"view": "all"})");
    for (const json::value& t : listed.at("tasks").as_array()) {
      if (t.at("id") == "plain") return t.as_object();
    }
    return json::object();
  };
  EXPECT_EQ(plain().at("repeat_rule"), "FREQ=WEEKLY;BYDAY=MO,WE,FR");
  // The agent's repeat empties the rule instead of leaving the page's days beside a daily repeat.
  content("update_task", R"({"id": "plain", "patch": {"repeat": "daily"}})");
  EXPECT_EQ(plain().at("repeat"), "daily");
  EXPECT_EQ(plain().at("repeat_rule"), "");
}

TEST_F(OutsideToolsTest, AMemoChangedSinceIsNotUndone) {
  const std::string token(
      content("append_to_memo", R"({"text": "代理写的"})").at("undo_token").as_string());
  // A page rewrite after the agent's append makes that append's undo refused, and the rewrite
  // stays.
  call("save_memo", {"用户重写了备忘录"});
  EXPECT_EQ(error_of("undo", ("{\"token\": \"" + token + "\"}").c_str()),
            "备忘录在那之后又改过，无法撤销");
  EXPECT_EQ(state_call("get_state").at("memo"), "用户重写了备忘录");
}

TEST_F(OutsideToolsTest, RecordsProjectsReportAndSearch) {
  const json::object record =
      content("add_work_record",
              R"({"content": "修好了同步", "project_id": "p1", "time": "2026-12-01 10:30"})");
  // A time given without seconds is stored with :00 added.
  EXPECT_EQ(record.at("record").at("time"), "2026-12-01 10:30:00");
  content("add_work_record", R"({"content": "写了测试"})");
  const json::object december =
      content("list_work_records", R"({"since": "2026-12-01", "until": "2026-12-01"})");
  EXPECT_EQ(december.at("total").as_int64(), 1);
  EXPECT_EQ(content("list_work_records", R"({"query": "测试"})").at("total").as_int64(), 1);

  // Progress is patched directly to 60 and read back as a number.
  content("update_project", R"({"id": "p1", "patch": {"progress": 60}})");
  content("add_project", R"({"name": "新项目"})");
  const json::array projects = content("list_projects").at("projects").as_array();
  // p1 is listed first, before the project added just now.
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].at("progress").to_number<double>(), 60);

  EXPECT_EQ(content("get_memo").at("memo"), "第一行");
  EXPECT_FALSE(content("daily_report").at("report").as_string().empty());
  const json::array results =
      content("search_notebook", R"({"query": "周报"})").at("results").as_array();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].at("id"), "later");
  EXPECT_GT(results[0].at("score").to_number<double>(), 0);

  const json::object report = state_call("mcp_read_resource", {"quillmoor://report/today"});
  EXPECT_EQ(report.at("contents").as_array()[0].at("mimeType"), "text/plain");
  const json::object open = state_call("mcp_read_resource", {"quillmoor://tasks/open"});
  EXPECT_EQ(
      js(std::string(open.at("contents").as_array()[0].at("text").as_string())).as_array().size(),
      4u);
  EXPECT_TRUE(state_call("mcp_read_resource", {"quillmoor://nothing"}).contains("not_found"));
}

// A call the agent got wrong is an invalid-arguments answer and changes nothing; one
// the notebook refuses is a tool error with the notebook's message.
TEST_F(OutsideToolsTest, MistakesAreToldApartAndChangeNothing) {
  // Every case here must leave the data file unchanged byte for byte, which is checked at the end.
  const std::string before = quillmoor::testing::read_text(locations_.data_file);
  // Each pair is a mistake in the call itself: an unknown tool, missing text, an unknown priority,
  // an unreadable reminder, an unknown argument, an unknown view, a zero limit, a bad date, a
  // missing patch or a missing token.
  for (auto [name, arguments] : std::vector<std::pair<const char*, const char*>>{
           {"no_such_tool", "{}"},
           {"add_task", "{}"},
           {"add_task", R"({"text": "x", "priority": "最高"})"},
           {"add_task", R"({"text": "x", "remind_at": "下辈子"})"},
           {"add_task", R"({"text": "x", "colour": "red"})"},
           {"list_tasks", R"({"view": "someday"})"},
           {"list_tasks", R"({"limit": 0})"},
           {"list_work_records", R"({"since": "yesterday"})"},
           {"update_task", R"({"id": "plain"})"},
           {"undo", "{}"},
       }) {
    EXPECT_TRUE(tool(name, arguments).contains("invalid")) << name << " " << arguments;
  }
  // Well-formed calls that name absent records are tool errors instead, carrying the notebook's
  // own message.
  EXPECT_EQ(error_of("complete_task", R"({"id": "missing"})"), "任务不存在");
  EXPECT_EQ(error_of("update_project", R"({"id": "missing", "patch": {}})"), "项目不存在");
  EXPECT_EQ(quillmoor::testing::read_text(locations_.data_file), before);
}

}  // namespace
}  // namespace quillmoor::bridge
