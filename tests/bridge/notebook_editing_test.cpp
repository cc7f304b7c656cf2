/*
 * Drives the notebook's editing calls through dispatch against a DesktopApi started on an empty
 * document, and checks three things after each call: the state it returns, the saved file and the
 * backup count. Every test goes through call(), which looks up the call by name and unwraps its
 * result as an object. expect_refused snapshots the file text, the backup count and the public
 * state before a call. It then requires a UserError with the exact message and all three snapshots
 * unchanged afterwards. Some tests edit the saved document and restart the api on it with
 * start_with, to set up stored values that no call can produce. The last test adds from eight
 * threads at once and checks that no write is lost.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/dispatch.h"
#include "bridge_fixture.h"
#include "core/json_rules.h"
#include "core/user_error.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;

class NotebookEditingTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // Each test starts from a notebook built from an empty document; api_ must be set before any
    // call(), since call dereferences it.
    api_ = start_with({});
  }

  json::object call(const std::string& name, json::array args = {}) {
    // as_object throws on any other kind of result, so every call used here is expected to answer
    // with the notebook state.
    return dispatch(*api_, name, args).as_object();
  }

  // The call must be refused with `message` and leave the notebook file untouched.
  void expect_refused(const std::string& name, json::array args, const std::string& message) {
    // The three snapshots are taken separately, so a refusal that still wrote the file, still made
    // a backup, or only changed the state in memory is each caught on its own.
    std::string before = quillmoor::testing::read_text(locations_.data_file);
    std::size_t backups = backup_count();
    const json::object state = api_->notebook().public_state();
    try {
      call(name, std::move(args));
      // Reached only if the call returned normally; ADD_FAILURE records the failure but lets the
      // checks below run, and an exception other than UserError is not caught here.
      ADD_FAILURE() << name << " was not refused";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), message) << name;
    }
    EXPECT_EQ(quillmoor::testing::read_text(locations_.data_file), before) << name;
    EXPECT_EQ(backup_count(), backups) << name;
    EXPECT_EQ(api_->notebook().public_state(), state) << name;
  }

  json::object todo(const json::object& state, std::size_t index) {
    // at() throws on a missing key or an index out of range, so a wrong index fails the test
    // rather than reading past the list.
    return state.at("todos").as_array().at(index).as_object();
  }

  void close_open_bridge() override { api_.reset(); }
  std::unique_ptr<DesktopApi> api_;
};

TEST_F(NotebookEditingTest, EveryChangeIsSavedWithABackupAndReturnsTheState) {
  json::object state = call("save_memo", {"  留白  "});
  EXPECT_EQ(state["memo"], "  留白  ");
  EXPECT_EQ(saved_document()["memo"], "  留白  ");
  EXPECT_EQ(backup_count(), 1u);
  call("clear_completed");  // nothing to clear, still a backup
  EXPECT_EQ(backup_count(), 2u);
  // The stamp in the state equals the one in the file, so get_state reports the time of the last
  // write.
  EXPECT_EQ(saved_document()["last_saved"], call("get_state")["last_saved"]);
}

TEST_F(NotebookEditingTest, AddTodoTakesOnlyItsMembersAndIsAlwaysPending) {
  call("add_todo", {js(R"({"text": "a", "order": 9})")});
  call("add_todo", {js(R"({"text": "b"})")});
  call("reorder_todos",
       {json::array{todo(call("get_state"), 1).at("_id"), todo(call("get_state"), 0).at("_id")}});
  // Only known members pass through: the caller's done, status and title are overridden, text is
  // trimmed and copied into title, each tag is trimmed, and extra is dropped.
  json::object state = call("add_todo", {js(R"({"text": "  写周报 ", "done": true, "priority": "高",
      "tags": [" 周报 "], "status": "completed", "title": "ignored", "extra": 1})")});
  json::object added = todo(state, 2);
  EXPECT_EQ(added["order"], 2);
  EXPECT_EQ(added["title"], "写周报");
  EXPECT_EQ(added["text"], "写周报");
  EXPECT_EQ(added["done"], false);
  EXPECT_EQ(added["status"], "pending");
  EXPECT_EQ(added["priority"], "高");
  EXPECT_EQ(added["tags"], js(R"(["周报"])"));
  EXPECT_EQ(added["id"], added["_id"]);
  EXPECT_FALSE(added.contains("extra"));
  EXPECT_EQ(state["metrics"], js(R"({"total": 3, "completed": 0, "pending": 3})"));

  // Text that is blank after trimming is refused, and a title alone does not stand in for text.
  expect_refused("add_todo", {js(R"({"text": "   "})")}, "任务内容不能为空");
  expect_refused("add_todo", {js(R"({"title": "only a title"})")}, "任务内容不能为空");
}

// A repeat the notebook's four cannot say is kept beside `repeat`; a task without
// one is stored exactly as before, and any later change can replace it.
TEST_F(NotebookEditingTest, ARepeatRuleIsKeptBesideRepeatOnlyWhenGiven) {
  call("add_todo", {js(R"({"text": "站会", "repeat": "weekly",
      "repeat_rule": "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"})")});
  // An empty repeat_rule on add leaves the member out entirely, so this second task has no
  // repeat_rule at all.
  json::object state =
      call("add_todo", {js(R"({"text": "复盘", "repeat": "weekly", "repeat_rule": ""})")});
  EXPECT_EQ(todo(state, 0)["repeat_rule"], "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR");
  EXPECT_EQ(todo(state, 0)["repeat"], "weekly");
  EXPECT_FALSE(todo(state, 1).contains("repeat_rule"));
  // On update, the empty rule is stored as an empty string instead of being removed, which still
  // replaces the older weekly rule.
  state = call("update_todo",
               {todo(state, 0).at("_id"), js(R"({"repeat": "daily", "repeat_rule": ""})")});
  EXPECT_EQ(todo(state, 0)["repeat_rule"], "");
  EXPECT_EQ(todo(state, 0)["repeat"], "daily");
}

TEST_F(NotebookEditingTest, UpdateTodoFollowsDoneAndKeepsIdentity) {
  json::value id = todo(call("add_todo", {js(R"({"text": "旧标题"})")}), 0).at("_id");
  // A status in the patch does not complete the task, and text in the patch does not rename it:
  // done stays false and title keeps its old value.
  json::object t =
      todo(call("update_todo", {id, js(R"({"status": "completed", "text": "x"})")}), 0);
  EXPECT_EQ(t["done"], false);
  EXPECT_EQ(t["title"], "旧标题");

  // The identity fields in the patch are ignored, the title is trimmed, and done drives status to
  // completed.
  t = todo(call("update_todo", {id, js(R"({"done": true, "id": "other", "_id": "other",
                                         "title": " 新标题 ", "note": "n"})")}),
           0);
  EXPECT_EQ(t["_id"], id);
  EXPECT_EQ(t["id"], id);
  EXPECT_EQ(t["title"], "新标题");
  EXPECT_EQ(t["status"], "completed");
  std::string first_completion = core::as_text(t["completed_at"]);
  // A completion stamp has 19 characters, the length of a text such as 2020-01-01 08:00:00, and
  // done_at repeats it.
  EXPECT_EQ(first_completion.size(), 19u);
  EXPECT_EQ(t["done_at"], first_completion.c_str());

  // A stored completion time survives marking the todo done again.
  json::object doc = saved_document();
  // No call sets completed_at directly, so the stamp is written into the saved document and the
  // api is restarted on it.
  doc["todos"].as_array()[0].as_object()["completed_at"] = "2020-01-01 08:00:00";
  api_ = start_with(doc);
  t = todo(call("update_todo", {id, js(R"({"done": true})")}), 0);
  EXPECT_EQ(t["completed_at"], "2020-01-01 08:00:00");
  EXPECT_EQ(t["done_at"], "2020-01-01 08:00:00");

  t = todo(call("update_todo", {id, js(R"({"done": false})")}), 0);
  EXPECT_EQ(t["status"], "pending");
  EXPECT_EQ(t["completed_at"], "");
  EXPECT_EQ(t["done_at"], "");

  expect_refused("update_todo", {"missing", js(R"({"done": true})")}, "任务不存在");
  expect_refused("delete_todo", {"missing"}, "任务不存在");
}

TEST_F(NotebookEditingTest, ReorderGivesPositionsAndKeepsTheArray) {
  for (const char* text : {"一", "二", "三"}) call("add_todo", {json::object{{"text", text}}});
  json::object state = call("get_state");
  json::value first = todo(state, 0).at("_id"), second = todo(state, 1).at("_id");
  state = call("reorder_todos", {json::array{second, first}});
  EXPECT_EQ(todo(state, 0)["title"], "一");
  EXPECT_EQ(todo(state, 0)["order"], 1);
  EXPECT_EQ(todo(state, 1)["order"], 0);
  EXPECT_EQ(todo(state, 2)["order"], 2);

  // A repeated id and an unknown id are each refused before anything is written.
  expect_refused("reorder_todos", {json::array{first, first}}, "任务排序中存在重复项");
  expect_refused("reorder_todos", {json::array{first, "nope"}}, "任务排序包含不存在的任务");
  std::size_t backups = backup_count();
  // An empty list is accepted and still counts as a saved change, with its own backup.
  call("reorder_todos", {json::array{}});
  EXPECT_EQ(backup_count(), backups + 1);
}

TEST_F(NotebookEditingTest, DeleteAndClearCompleted) {
  for (const char* text : {"a", "b", "c"}) call("add_todo", {json::object{{"text", text}}});
  json::object state = call("get_state");
  call("update_todo", {todo(state, 0).at("_id"), js(R"({"done": true})")});
  call("update_todo", {todo(state, 2).at("_id"), js(R"({"done": true})")});
  state = call("clear_completed");
  ASSERT_EQ(state["todos"].as_array().size(), 1u);
  EXPECT_EQ(todo(state, 0)["title"], "b");
  state = call("delete_todo", {todo(state, 0).at("_id")});
  EXPECT_TRUE(state["todos"].as_array().empty());
}

TEST_F(NotebookEditingTest, RestoreTodosPutsRemovedTodosBackAsTheyWere) {
  for (const char* text : {"a", "b", "c", "d"}) call("add_todo", {json::object{{"text", text}}});
  json::object state = call("get_state");
  call("update_todo", {todo(state, 1).at("_id"), js(R"({"done": true, "note": "n"})")});
  call("update_todo", {todo(state, 3).at("_id"), js(R"({"done": true})")});
  call("reorder_todos", {json::array{todo(state, 3).at("_id"), todo(state, 2).at("_id"),
                                     todo(state, 1).at("_id"), todo(state, 0).at("_id")}});
  json::array before = call("get_state")["todos"].as_array();

  // Entries in any sequence: each todo returns to its own place.
  call("clear_completed");
  state = call("restore_todos", {json::array{json::object{{"index", 3}, {"todo", before[3]}},
                                             json::object{{"index", 1}, {"todo", before[1]}}}});
  EXPECT_EQ(state["todos"].as_array(), before);
  EXPECT_EQ(saved_document()["todos"].as_array(), before);

  call("delete_todo", {before[0].at("_id")});
  state = call("restore_todos", {json::array{json::object{{"index", 0}, {"todo", before[0]}}}});
  EXPECT_EQ(state["todos"].as_array(), before);

  json::object stray = before[2].as_object();
  stray["_id"] = stray["id"] = "gone";
  expect_refused("restore_todos",
                 {json::array{json::object{{"index", 0}, {"todo", stray}},
                              json::object{{"index", 0}, {"todo", before[2]}}}},
                 "任务已存在");
  json::object nameless = before[2].as_object();
  nameless.erase("_id");
  expect_refused("restore_todos", {json::array{json::object{{"todo", nameless}}}},
                 "请求参数格式不正确");
  expect_refused("restore_todos", {"abc"}, "请求参数格式不正确");
}

TEST_F(NotebookEditingTest, WorkRecords) {
  json::object state =
      call("add_work_record", {js(R"({"content": " 开会 ", "time": "2026-01-02 09:00:00",
                                                        "tags": ["会议"], "mine": true})")});
  json::object record = state["work_records"].as_array()[0].as_object();
  EXPECT_EQ(record["content"], "开会");
  EXPECT_EQ(record["created_at"], "2026-01-02 09:00:00");
  EXPECT_EQ(record["mine"], true);
  std::string id = core::as_text(record["id"]);

  record =
      call("update_work_record", {id.c_str(), js(R"({"content": "", "time": "2030-01-01 00:00:00",
                                                         "category": "会议"})")})["work_records"]
          .as_array()[0]
          .as_object();
  EXPECT_EQ(record["content"], "");
  EXPECT_EQ(record["category"], "会议");
  EXPECT_EQ(record["created_at"], "2026-01-02 09:00:00");
  EXPECT_NE(record["updated_at"], "2026-01-02 09:00:00");

  expect_refused("add_work_record", {js(R"({"content": "  "})")}, "工作记录内容不能为空");
  expect_refused("update_work_record", {"nope", js("{}")}, "工作记录不存在");

  // Every record carrying the id goes.
  json::object doc = saved_document();
  // Two records can share an id only by editing the saved file, so the document is changed and the
  // api is restarted on it.
  doc["work_records"].as_array().push_back(doc["work_records"].as_array()[0]);
  api_ = start_with(doc);
  EXPECT_TRUE(call("delete_work_record", {id.c_str()})["work_records"].as_array().empty());
  // Once every copy is deleted, a second delete of the same id is refused.
  expect_refused("delete_work_record", {id.c_str()}, "工作记录不存在");
}

TEST_F(NotebookEditingTest, Projects) {
  // The given status is replaced by the initial one, and target is copied into goal.
  json::object project = call("add_project", {js(R"({"name": "发布", "status": "已完成",
                                                     "target": "上线"})")})["projects"]
                             .as_array()[0]
                             .as_object();
  EXPECT_EQ(project["status"], "规划中");
  EXPECT_EQ(project["goal"], "上线");
  EXPECT_EQ(project["created_at"], project["updated_at"]);
  json::value id = project["id"];
  call("add_todo", {json::object{{"text", "t"}, {"project_id", id}}});

  // One of two tasks done gives a progress of 50 and a taskCount of 2; target on update does not
  // change goal.
  project = call("update_project", {id, js(R"({"tasks": [{"title": "a", "done": true},
                                                         {"title": "b"}], "target": "别的"})")})
                ["projects"]
                    .as_array()[0]
                    .as_object();
  EXPECT_EQ(project["progress"], 50);
  EXPECT_EQ(project["taskCount"], 2);
  EXPECT_EQ(project["goal"], "上线");

  expect_refused("add_project", {js(R"({"name": " "})")}, "项目名称不能为空");
  expect_refused("update_project", {"nope", js("{}")}, "项目不存在");
  json::object state = call("delete_project", {id});
  EXPECT_TRUE(state["projects"].as_array().empty());
  EXPECT_EQ(todo(state, 0)["project_id"], id);
  expect_refused("delete_project", {id}, "项目不存在");
}

TEST_F(NotebookEditingTest, UpdateUserKeepsIdentityAndDefaultsABlankName) {
  json::object before = call("get_state")["user"].as_object();
  // The id in the patch is ignored, a blank name is replaced by the default name both in the state
  // and in the file, and other members such as theme are stored.
  json::object user =
      call("update_user", {js(R"({"name": "   ", "id": "x", "theme": "mine"})")})["user"]
          .as_object();
  EXPECT_EQ(user["id"], before["id"]);
  EXPECT_EQ(user["name"], "Quillmoor打工人");
  EXPECT_EQ(user["theme"], "mine");
  EXPECT_EQ(saved_document()["user"].as_object().at("name"), "Quillmoor打工人");
}

TEST_F(NotebookEditingTest, WrongKindsChangeNothing) {
  // Each call gets an argument of the wrong kind, or none, and is refused before anything is
  // written.
  expect_refused("save_memo", {42}, "备忘录内容必须是文本");
  expect_refused("update_user", {"name"}, "请求参数格式不正确");
  expect_refused("add_project", {}, "请求参数格式不正确");
  expect_refused("reorder_todos", {"abc"}, "任务排序必须是列表");
}

TEST_F(NotebookEditingTest, ConcurrentChangesAreAppliedOneAfterTheOther) {
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      // Eight threads dispatch on the same api at once, bypassing call(), so the result of each
      // add is discarded.
      dispatch(*api_, "add_todo", {json::object{{"text", "t" + std::to_string(i)}}});
    });
  }
  for (auto& writer : writers) writer.join();
  json::array todos = saved_document()["todos"].as_array();
  ASSERT_EQ(todos.size(), 8u);
  std::set<std::int64_t> orders;
  for (const auto& t : todos) orders.insert(t.as_object().at("order").as_int64());
  EXPECT_EQ(orders.size(), 8u);
  EXPECT_EQ(backup_count(), 8u);
}

}  // namespace
}  // namespace quillmoor::bridge
