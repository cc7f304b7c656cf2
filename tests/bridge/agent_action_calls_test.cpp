// Actions the user approved: write actions as one unit that can be undone,
// tools run for their output, and the settings that refuse them.
#include <gtest/gtest.h>

#include "core/json_rules.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;
using quillmoor::testing::write_text;

class AgentActionCallsTest : public WindowedBridgeTest {
 protected:
  // The base SetUp must run before start(), which launches the bridge with this document.
  void SetUp() override {
    WindowedBridgeTest::SetUp();
    start(js(R"({"todos": [{"_id": "t1", "text": "旧任务"}], "work_records": [],
                 "projects": [{"id": "p1", "name": "项目"}]})")
              .as_object());
  }
  // Wraps the action JSON as the single {"action": ...} argument; on success the answer carries
  // ok, state and, for write actions, undo_token.
  json::object act(const std::string& action_json) {
    return state_call("execute_agent_action", {json::object{{"action", js(action_json)}}});
  }
  // The token is passed as given, so a test can also send a string that was never issued.
  json::object undo(const json::value& token) { return state_call("undo_agent_action", {token}); }
  // The three arrays actions can change, in memory and on disk.
  json::object arrays() {
    json::object state = api_->notebook().public_state();
    json::object saved = saved_document();
    json::object out;
    for (const char* key : {"todos", "work_records", "projects"}) {
      // Each snapshot also checks that the in-memory arrays equal the saved ones, so an action or
      // undo that skipped saving fails here.
      EXPECT_EQ(state.at(key), saved.at(key)) << key;
      out[key] = state.at(key);
    }
    return out;
  }
  // Sends only the given keys inside the agent section of update_agent_config.
  void set_agent(json::object agent) {
    call("update_agent_config", {json::object{{"agent", std::move(agent)}}});
  }
};

TEST_F(AgentActionCallsTest, ABatchIsOneUnit) {
  const json::object before = arrays();
  // The third step deletes a task that does not exist, so the whole batch is refused with that
  // step's error, and neither the created task nor t1's completion is kept.
  const json::object refused = act(R"({"type": "batch", "actions": [
      {"type": "create_task", "title": "一"}, {"type": "complete_task", "task_id": "t1"},
      {"type": "delete_task", "task_id": "nope"}]})");
  EXPECT_EQ(refused, (json::object{{"ok", false}, {"error", "任务不存在"}}));
  EXPECT_EQ(arrays(), before);

  const json::object done = act(R"({"type": "batch", "actions": [
      {"type": "create_task", "title": "一"}, {"type": "add_project_task", "project_id": "p1",
       "title": "子任务"}]})");
  ASSERT_EQ(done.at("ok"), true) << done;
  EXPECT_EQ(done.at("state").as_object().at("todos").as_array().size(), 2u);
  EXPECT_EQ(undo(done.at("undo_token")).at("ok"), true);
  EXPECT_EQ(arrays(), before);
}

// A batch whose step no longer passes the check is refused whole: no step runs.
TEST_F(AgentActionCallsTest, ABatchWithAnUncheckableStepChangesNothing) {
  const json::object before = arrays();
  // The second step names a task and gives nothing else; the format error refuses the batch before
  // the first step can create its task.
  EXPECT_EQ(act(R"({"type": "batch", "actions": [{"type": "create_task", "title": "一"},
                    {"type": "update_task", "task_id": "t1"}]})"),
            (json::object{{"ok", false}, {"error", "小Quillmoor操作格式不正确"}}));
  EXPECT_EQ(arrays(), before);
}

TEST_F(AgentActionCallsTest, UndoRestoresTheArraysAsTheyWereBeforeThatAction) {
  const json::object before_a = arrays();
  const json::value a = act(R"({"type": "create_task", "title": "A"})").at("undo_token");
  const json::object after_a = arrays();
  const json::value b = act(R"({"type": "create_record", "content": "B"})").at("undo_token");
  // Undo restores a snapshot, not an inverse: undoing A after B also drops B's record, which takes
  // the arrays back to before_a.
  EXPECT_EQ(undo(a).at("ok"), true);
  EXPECT_EQ(arrays(), before_a);
  // Undoing B then restores its own snapshot, which still holds task A.
  EXPECT_EQ(undo(b).at("ok"), true);
  EXPECT_EQ(arrays(), after_a);
  // A spent token is gone, so a second undo of A is refused.
  EXPECT_EQ(undo(a), (json::object{{"ok", false}, {"error", "该操作已无法撤销"}}));

  std::vector<json::value> tokens;
  for (int i = 0; i < 11; ++i) {
    tokens.push_back(act(R"({"type": "create_task", "title": "多"})").at("undo_token"));
  }
  // Of eleven new tokens, the oldest is refused while the second-oldest still works.
  EXPECT_EQ(undo(tokens[0]).at("ok"), false);
  EXPECT_EQ(undo(tokens[1]).at("ok"), true);
  EXPECT_EQ(undo("never-issued").at("error"), "该操作已无法撤销");
}

// After a restart an action's token still undoes what that action changed, and
// leaves what was changed since in other records.
TEST_F(AgentActionCallsTest, ATokenUndoesAfterARestart) {
  const json::object before = arrays();
  const json::value token =
      act(R"({"type": "batch", "actions": [{"type": "create_task", "title": "新"},
              {"type": "complete_task", "task_id": "t1"}]})")
          .at("undo_token");
  // Destroying the bridge and building a new one on the same locations and window acts as a
  // restart, so the token has to be found on disk.
  api_.reset();
  api_ = std::make_unique<DesktopApi>(locations_);
  api_->bind_window(window_);
  // A change made after the restart, in an array the batch did not touch.
  call("add_work_record", {json::object{{"content", "重启后的记录"}}});
  const json::array records = arrays().at("work_records").as_array();

  EXPECT_EQ(undo(token).at("ok"), true);
  const json::object after = arrays();
  EXPECT_EQ(after.at("todos"), before.at("todos"));
  EXPECT_EQ(after.at("projects"), before.at("projects"));
  EXPECT_EQ(after.at("work_records"), records);
  EXPECT_EQ(undo(token).at("error"), "该操作已无法撤销");
}

TEST_F(AgentActionCallsTest, SettingsAndValidationRefuseBeforeAnythingRuns) {
  write_text(root() / "ws" / "notes.md", "第一行\n");
  // read_only blocks write actions but not a tool that only reads the workspace.
  set_agent({{"workspace_root", (root() / "ws").string()}, {"approval_policy", "read_only"}});
  const json::object before = arrays();
  EXPECT_EQ(act(R"({"type": "create_task", "title": "x"})"),
            (json::object{{"ok", false}, {"error", "当前小Quillmoor配置为只读模式"}}));
  const json::object listed = act(R"({"type": "list_workspace", "path": "."})");
  ASSERT_EQ(listed.at("ok"), true) << listed;
  EXPECT_NE(std::string(listed.at("tool_output").as_string()).find("notes.md"), std::string::npos);
  // A tool changes nothing, so it gets no undo token.
  EXPECT_FALSE(listed.contains("undo_token"));

  // A create_task with no title fails the format check.
  EXPECT_EQ(act(R"({"type": "create_task"})"),
            (json::object{{"ok", false}, {"error", "小Quillmoor操作格式不正确"}}));
  // With enable_actions off, even a read-only tool is refused.
  set_agent({{"enable_actions", false}});
  EXPECT_EQ(act(R"({"type": "search_web", "query": "汇率"})"),
            (json::object{{"ok", false}, {"error", "小Quillmoor工具与操作已停用"}}));
  // None of the refused calls touched the arrays.
  EXPECT_EQ(arrays(), before);
}

}  // namespace
}  // namespace quillmoor::bridge
