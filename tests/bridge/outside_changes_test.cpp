// Another writer of notes.json while the program runs (a sync tool bringing the
// file from another computer, a restore by hand): its changes are merged with the
// program's, never overwritten.
#include <gtest/gtest.h>

#include <set>

#include "core/files.h"
#include "core/json_rules.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;
using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

class OutsideChangesTest : public WindowedBridgeTest {
 protected:
  void SetUp() override {
    WindowedBridgeTest::SetUp();
    start(js(R"({"memo": "原来的", "todos": [{"_id": "t1", "text": "共同的任务"}]})").as_object());
  }
  // What another writer does: the file as it is now, changed, written back whole.
  void write_outside(const std::function<void(json::object&)>& change, bool in_place = false,
                     std::optional<json::object> from = std::nullopt) {
    json::object document = from ? *from : saved_document();
    change(document);
    const std::string text = core::to_json_indented(document);
    if (in_place) {
      core::write_user_file(locations_.data_file, text);
    } else {
      core::write_file_atomic(locations_.data_file, text);
    }
  }
  std::set<std::string> todo_texts(const json::object& state) {
    std::set<std::string> texts;
    for (const json::value& todo : state.at("todos").as_array()) {
      texts.insert(std::string(todo.at("text").as_string()));
    }
    return texts;
  }
  std::vector<fs::path> backups_named(std::string_view prefix) {
    std::vector<fs::path> found;
    if (!fs::exists(locations_.backup_dir)) return found;
    for (const auto& entry : fs::directory_iterator(locations_.backup_dir)) {
      if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
  }
  static json::object task(const char* id, const char* text) {
    return json::object{{"_id", id}, {"id", id}, {"text", text}};
  }
};

TEST_F(OutsideChangesTest, BothSidesEditsAreKeptAndShowInTheState) {
  call("add_todo", {json::object{{"text", "这里加的"}}});
  write_outside([](json::object& doc) {
    doc["todos"].as_array().push_back(task("far", "别处加的"));
    doc["memo"] = "别处改的备忘";
  });
  const json::object state = state_call("get_state");
  EXPECT_EQ(todo_texts(state), (std::set<std::string>{"共同的任务", "这里加的", "别处加的"}));
  EXPECT_EQ(state.at("memo"), "别处改的备忘");
  // The merged notebook is what the file holds, and the next edit keeps it.
  call("add_todo", {json::object{{"text", "之后加的"}}});
  EXPECT_EQ(todo_texts(saved_document()),
            (std::set<std::string>{"共同的任务", "这里加的", "别处加的", "之后加的"}));
  EXPECT_TRUE(backups_named("notes_conflict_").empty());
}

// Both sides renamed the same task, the other writer from the version before this
// program's rename.
TEST_F(OutsideChangesTest, AConflictKeepsTheOtherVersionInABackup) {
  const json::object before = saved_document();
  call("update_todo", {"t1", json::object{{"title", "这里的标题"}, {"text", "这里的标题"}}});
  write_outside(
      [](json::object& doc) {
        json::object& todo = doc["todos"].as_array()[0].as_object();
        todo["title"] = "别处的标题";
        todo["text"] = "别处的标题";
      },
      false, before);
  // One title wins, the same whichever side merges; the version that lost is kept whole.
  const std::set<std::string> titles = todo_texts(state_call("get_state"));
  ASSERT_EQ(titles.size(), 1u);
  const std::string lost = *titles.begin() == "这里的标题" ? "别处的标题" : "这里的标题";
  EXPECT_TRUE(*titles.begin() == "这里的标题" || *titles.begin() == "别处的标题");
  const std::vector<fs::path> copies = backups_named("notes_conflict_");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(read_text(copies[0]).find(lost), std::string::npos);
  EXPECT_EQ(todo_texts(saved_document()), titles);
}

TEST_F(OutsideChangesTest, AFileChangedInPlaceKeepsEveryRecordOfBothSides) {
  call("add_todo", {json::object{{"text", "这里加的"}}});
  write_outside(
      [](json::object& doc) { doc["todos"].as_array().push_back(task("far", "别处加的")); },
      /*in_place=*/true);
  EXPECT_EQ(todo_texts(state_call("get_state")),
            (std::set<std::string>{"共同的任务", "这里加的", "别处加的"}));
}

TEST_F(OutsideChangesTest, ADamagedOutsideFileIsKeptAsideAndNotMerged) {
  write_text(locations_.data_file, "{ not a notebook");
  call("add_todo", {json::object{{"text", "这里加的"}}});
  EXPECT_EQ(backups_named("notes_corrupt_").size(), 1u);
  EXPECT_EQ(todo_texts(saved_document()), (std::set<std::string>{"共同的任务", "这里加的"}));
}

}  // namespace
}  // namespace quillmoor::bridge
