/*
 * Exercises the executor that applies already validated agent actions to a notebook document, and
 * the UndoRing that keeps undo records behind tokens. The fixture's run checks the JSON with
 * validate_agent_action and passes the result, the document and a callback to
 * execute_validated_agent_action. The executor hands each editing step to the callback as a
 * callable, which here applies it to doc_ and counts it in steps_. failure turns a refused action
 * into its UserError message, so each test can compare the document, the step count and the
 * message.
 */
#include "assistant/action_execution.h"

#include <gtest/gtest.h>

#include "assistant/action_tags.h"
#include "core/json_rules.h"
#include "core/user_error.h"
#include "support/test_support.h"

namespace quillmoor::assistant {
namespace {

using quillmoor::testing::js;

class ActionExecution : public ::testing::Test {
 protected:
  // Runs the action (validated first) on doc_, counting the editing steps.
  void run(const char* action_json) {
    std::optional<json::object> action = validate_agent_action(js(action_json));
    // ASSERT_TRUE returns only from run, so a rejected action marks the test failed and skips
    // execution, but the calling test goes on.
    ASSERT_TRUE(action) << action_json;
    // A step changes doc_ only when the callback calls it, so steps_ counts exactly the steps the
    // executor handed over.
    execute_validated_agent_action(*action, doc_, [&](const auto& change) {
      change(doc_);
      ++steps_;
    });
  }
  // Yields an empty string when the action runs without a UserError; any other exception still
  // propagates.
  std::string failure(const char* action_json) {
    try {
      run(action_json);
    } catch (const UserError& refused) {
      return refused.what();
    }
    return "";
  }
  const json::object& todo(std::size_t i) { return doc_["todos"].as_array().at(i).as_object(); }

  json::object doc_ = js(R"({"todos": [{"_id": "t1", "text": "旧任务", "done": false}],
      "work_records": [], "projects": [{"id": "p1", "name": "项目", "tasks": [
        {"id": "s1", "title": "一", "done": true, "status": "done", "order": 0},
        {"id": "s2", "title": "二", "done": false, "status": "pending", "order": 1}]}]})")
                          .as_object();
  int steps_ = 0;
};

TEST_F(ActionExecution, WriteActionsGoThroughTheEditingRules) {
  run(R"({"type": "create_task", "title": "写周报"})");
  ASSERT_EQ(doc_["todos"].as_array().size(), 2u);
  const json::object& created = doc_["todos"].as_array().back().as_object();
  EXPECT_EQ(created.at("text"), "写周报");
  EXPECT_EQ(created.at("priority"), "中");

  run(R"({"type": "update_task", "task_id": "t1", "title": "新名字"})");
  EXPECT_EQ(todo(0).at("text"), "新名字");
  run(R"({"type": "complete_task", "task_id": "t1"})");
  EXPECT_EQ(todo(0).at("done"), true);

  run(R"({"type": "create_record", "content": "记一笔"})");
  EXPECT_EQ(doc_["work_records"].as_array()[0].as_object().at("category"), "工作记录");
  EXPECT_EQ(steps_, 4);
}

TEST_F(ActionExecution, AddProjectTaskAppendsAndMarksTheProjectRunning) {
  run(R"({"type": "add_project_task", "project_id": "p1", "title": "三"})");
  const json::object& project = doc_["projects"].as_array()[0].as_object();
  const json::array& tasks = project.at("tasks").as_array();
  ASSERT_EQ(tasks.size(), 3u);
  const json::object& added = tasks[2].as_object();
  EXPECT_EQ(added.at("title"), "三");
  // Two tasks already exist, so the new one takes order 2.
  EXPECT_EQ(added.at("order"), 2);
  EXPECT_EQ(added.at("status"), "pending");
  EXPECT_EQ(added.at("id").as_string().size(), 36u);
  EXPECT_EQ(project.at("status"), "进行中");
  // One of three tasks done gives 33.
  EXPECT_EQ(core::as_text(project.at("progress")), "33");
}

TEST_F(ActionExecution, FailuresComeBeforeOrFromTheFailingStep) {
  const json::object before = doc_;
  for (const char* action :
       {R"({"type": "delete_project", "project_id": "gone"})",
        R"({"type": "update_project", "project_id": "gone", "name": "x"})",
        R"({"type": "add_project_task", "project_id": "gone", "title": "x"})"}) {
    EXPECT_EQ(failure(action), "目标项目已不存在") << action;
  }
  // A missing project is refused before any step is handed over, so the document is untouched.
  EXPECT_EQ(steps_, 0);
  EXPECT_EQ(doc_, before);
  // A batch stops at its first failure; undoing the steps before it is the caller's.
  EXPECT_EQ(failure(R"({"type": "batch", "actions": [
      {"type": "create_task", "title": "一"}, {"type": "create_task", "title": "二"},
      {"type": "delete_task", "task_id": "nope"}, {"type": "create_task", "title": "四"}]})"),
            "任务不存在");
  EXPECT_EQ(steps_, 2);  // the two before it were saved
  restore_snapshot(doc_, undo_snapshot(before));
  EXPECT_EQ(doc_, before);
}

TEST(UndoRing, KeepsTheLastTenTokensEachUsableOnce) {
  UndoRing ring;
  std::vector<std::string> tokens;
  for (int i = 0; i < 11; ++i) tokens.push_back(ring.store({std::nullopt, json::object{{"n", i}}}));
  // Eleven stores push out the first token; a take removes its token, so a second take of it
  // fails, while tokens[1] stays within the last ten.
  EXPECT_FALSE(ring.take(tokens[0]));
  EXPECT_EQ(ring.take(tokens[5])->record, (json::object{{"n", 5}}));
  EXPECT_FALSE(ring.take(tokens[5]));
  EXPECT_EQ(ring.take(tokens[10])->record, (json::object{{"n", 10}}));
  EXPECT_FALSE(ring.take("never-issued"));
  EXPECT_TRUE(ring.take(tokens[1]));
}

}  // namespace
}  // namespace quillmoor::assistant
