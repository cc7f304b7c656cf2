// The page's edits answered by what changed: a copy of the state kept up to date
// from those answers alone stays equal to the whole state after every edit.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "bridge/dispatch.h"
#include "bridge_fixture.h"
#include "core/user_error.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;

std::string id_of(const json::value& record) {
  for (const char* key : {"id", "_id"}) {
    const json::value* id = record.as_object().if_contains(key);
    if (id != nullptr && id->is_string() && !id->get_string().empty()) {
      return std::string(id->get_string());
    }
  }
  return "";
}

// What the page does with an answer.
void apply(json::object& copy, const json::object& answer) {
  if (answer.contains("full")) {
    copy = answer.at("full").as_object();
    return;
  }
  for (const auto& member : answer.at("state").as_object()) copy[member.key()] = member.value();
  for (const auto& list : answer.at("records").as_object()) {
    const json::object& change = list.value().as_object();
    if (change.contains("whole")) {
      copy[list.key()] = change.at("whole");
      continue;
    }
    std::map<std::string, json::value> by_id;
    for (const json::value& record : copy[list.key()].as_array()) by_id[id_of(record)] = record;
    for (const json::value& record : change.at("records").as_array()) {
      by_id[id_of(record)] = record;
    }
    json::array next;
    if (change.contains("ids")) {
      for (const json::value& id : change.at("ids").as_array()) {
        next.push_back(by_id.at(std::string(id.as_string())));
      }
    } else {
      // The same order, with new records at the end.
      std::set<std::string> held;
      for (const json::value& record : copy[list.key()].as_array()) {
        held.insert(id_of(record));
        next.push_back(by_id.at(id_of(record)));
      }
      for (const json::value& record : change.at("records").as_array()) {
        if (!held.contains(id_of(record))) next.push_back(record);
      }
    }
    copy[list.key()] = std::move(next);
  }
}

class EditChangesTest : public BridgeTest {
 protected:
  void SetUp() override { BridgeTest::SetUp(); }
  json::object edit(const std::string& name, json::array args, json::value known) {
    return dispatch(*api_, "edit_changes", {json::string(name), std::move(args), known})
        .as_object();
  }
  json::object state() { return dispatch(*api_, "get_state", {}).as_object(); }
  void close_open_bridge() override { api_.reset(); }
  std::unique_ptr<DesktopApi> api_;
};

TEST_F(EditChangesTest, ACopyKeptFromTheAnswersStaysTheWholeState) {
  api_ = start_with(js(R"({"todos": [{"_id": "a", "id": "a", "text": "一"},
      {"_id": "b", "id": "b", "text": "二"}], "projects": [{"id": "p", "name": "发布"}],
      "work_records": [{"id": "r", "content": "记录"}]})")
                        .as_object());
  json::object first = edit("update_todo", {"a", js(R"({"priority": "高"})")}, nullptr);
  ASSERT_TRUE(first.contains("full"));
  json::object copy;
  apply(copy, first);
  json::value known = first.at("version");

  const std::vector<std::pair<std::string, json::array>> edits{
      {"add_todo", {js(R"({"text": "三", "tags": ["新"]})")}},
      {"update_todo", {"b", js(R"({"done": true})")}},
      {"reorder_todos", {js(R"(["b", "a"])")}},
      {"save_memo", {"备忘"}},
      {"add_work_record", {js(R"({"content": "写了周报"})")}},
      {"update_project", {"p", js(R"({"name": "发布 2"})")}},
      {"clear_completed", {}},
      {"delete_todo", {"a"}},
      {"delete_project", {"p"}},
      {"update_user", {js(R"({"name": "小林"})")}},
  };
  for (const auto& [name, args] : edits) {
    const json::object answer = edit(name, args, known);
    ASSERT_FALSE(answer.contains("full")) << name;
    apply(copy, answer);
    EXPECT_EQ(copy, state()) << name;
    known = answer.at("version");
    if (name == "save_memo") {
      // Only what changed travels: the memo, no record list.
      EXPECT_EQ(answer.at("records"), json::object()) << json::serialize(answer);
      EXPECT_TRUE(answer.at("state").as_object().contains("memo"));
    }
    if (name == "add_todo") {
      // Added at the end: no new order to send.
      EXPECT_FALSE(answer.at("records").at("todos").as_object().contains("ids"));
    }
    if (name == "update_todo") {
      EXPECT_EQ(answer.at("records").at("todos").at("records").as_array().size(), 1u);
      EXPECT_FALSE(answer.at("records").at("todos").as_object().contains("ids"));
    }
  }
}

TEST_F(EditChangesTest, AnotherVersionThanTheLastAnsweredGetsTheWholeState) {
  api_ = start_with(js(R"({"todos": [{"_id": "a", "id": "a", "text": "一"}]})").as_object());
  const json::object first = edit("add_todo", {js(R"({"text": "二"})")}, nullptr);
  const json::object second = edit("add_todo", {js(R"({"text": "三"})")}, first.at("version"));
  EXPECT_FALSE(second.contains("full"));
  // A page still holding the first answer (two edits on their way at once, say).
  const json::object stale = edit("add_todo", {js(R"({"text": "四"})")}, first.at("version"));
  ASSERT_TRUE(stale.contains("full"));
  EXPECT_EQ(stale.at("full"), state());
  EXPECT_TRUE(edit("add_todo", {js(R"({"text": "五"})")}, "nonsense").contains("full"));
}

TEST_F(EditChangesTest, RecordsWithoutIdsOfTheirOwnComeWhole) {
  // Focus sessions written by hand with the same id twice.
  api_ = start_with(js(R"({"focus_sessions": [{"id": "f", "minutes": 25},
      {"id": "f", "minutes": 30}]})")
                        .as_object());
  json::object copy;
  const json::object first = edit("save_memo", {"一"}, nullptr);
  apply(copy, first);
  const json::object answer = edit("add_todo", {js(R"({"text": "二"})")}, first.at("version"));
  apply(copy, answer);
  EXPECT_EQ(copy, state());
  EXPECT_FALSE(answer.at("records").as_object().contains("focus_sessions"));
}

TEST_F(EditChangesTest, MistakesChangeNothing) {
  api_ = start_with({});
  const std::string before = quillmoor::testing::read_text(locations_.data_file);
  for (auto [name, args, message] :
       {std::tuple{"get_state", json::value(json::array()), "没有这个修改：get_state"},
        {"add_todo", json::value("not a list"), "请求参数格式不正确"},
        {"add_todo", json::value(json::array{js(R"({"text": " "})")}), "任务内容不能为空"}}) {
    try {
      dispatch(*api_, "edit_changes", {json::string(name), args, nullptr});
      ADD_FAILURE() << name;
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  EXPECT_EQ(quillmoor::testing::read_text(locations_.data_file), before);
}

}  // namespace
}  // namespace quillmoor::bridge
