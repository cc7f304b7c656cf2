// Another writer of notes.json while the program runs (a sync tool bringing the
// file from another computer, a restore by hand): its changes are merged with the
// program's, never overwritten.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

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
  void stop() { api_.reset(); }
  void restart() {
    api_.reset();
    api_ = std::make_unique<DesktopApi>(locations_);
    api_->bind_window(window_);
  }
  static json::object task(const char* id, const char* text) {
    return json::object{{"_id", id}, {"id", id}, {"text", text}};
  }
};

TEST_F(OutsideChangesTest, BothSidesEditsAreKeptAndShowInTheState) {
  const json::object first = state_call("get_state_version");
  call("add_todo", {json::object{{"text", "这里加的"}}});
  // The page's own edit changes the version, not the count of outside changes.
  const json::object edited = state_call("get_state_version");
  EXPECT_NE(edited.at("version"), first.at("version"));
  EXPECT_EQ(edited.at("outside_version"), first.at("outside_version"));
  write_outside([](json::object& doc) {
    doc["todos"].as_array().push_back(task("far", "别处加的"));
    doc["memo"] = "别处改的备忘";
  });
  const json::object seen = state_call("get_state_version");
  EXPECT_NE(seen.at("outside_version"), edited.at("outside_version"));
  EXPECT_TRUE(seen.at("notices").as_array().empty());  // a clean merge needs no word
  const json::object state = state_call("get_state");
  EXPECT_EQ(todo_texts(state), (std::set<std::string>{"共同的任务", "这里加的", "别处加的"}));
  EXPECT_EQ(state.at("memo"), "别处改的备忘");
  // The merged notebook is what the file holds, and the next edit keeps it.
  call("add_todo", {json::object{{"text", "之后加的"}}});
  EXPECT_EQ(todo_texts(saved_document()),
            (std::set<std::string>{"共同的任务", "这里加的", "别处加的", "之后加的"}));
  EXPECT_TRUE(backups_named("conflict_").empty());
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
  const std::vector<fs::path> copies = backups_named("conflict_");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(read_text(copies[0]).find(lost), std::string::npos);
  EXPECT_EQ(todo_texts(saved_document()), titles);
  // The page is told, with the file that keeps the other version.
  const json::array notices = state_call("get_state_version").at("notices").as_array();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].at("kind"), "conflict");
  EXPECT_EQ(notices[0].at("files").as_array().at(0).as_string(), copies[0].filename().string());
}

// A file that already holds everything this program has (the other computer merged
// first) is taken as it is: writing it again would send it back and forth forever.
TEST_F(OutsideChangesTest, AFileThatHoldsTheMergeIsNotWrittenAgain) {
  call("add_todo", {json::object{{"text", "这里加的"}}});
  write_outside(
      [](json::object& doc) { doc["todos"].as_array().push_back(task("far", "别处加的")); });
  const auto written = fs::last_write_time(locations_.data_file);
  const auto inode = core::file_stamp(locations_.data_file)->inode;
  EXPECT_EQ(todo_texts(state_call("get_state")),
            (std::set<std::string>{"共同的任务", "这里加的", "别处加的"}));
  EXPECT_EQ(core::file_stamp(locations_.data_file)->inode, inode);
  EXPECT_EQ(fs::last_write_time(locations_.data_file), written);
}

// Syncthing keeps the version that lost a race beside the file as
// notes.sync-conflict-<when>-<device>.json: its new records come in, nothing older
// of it undoes a change or brings back a deleted record, and it moves to the backups.
TEST_F(OutsideChangesTest, ASyncToolsConflictCopyBringsItsNewRecordsOnly) {
  call("add_todo", {json::object{{"text", "要删的"}}});
  json::object copy = saved_document();  // the other computer's version, from here
  const std::string deleted_id =
      std::string(copy.at("todos").as_array().back().at("_id").as_string());
  call("update_todo", {"t1", json::object{{"text", "这里改过"}, {"title", "这里改过"}}});
  call("delete_todo", {deleted_id});
  copy["todos"].as_array().push_back(task("far", "冲突副本里新加的"));
  const fs::path stray =
      locations_.data_file.parent_path() / "notes.sync-conflict-20261217-101010-ABCDEFG.json";
  core::write_file_atomic(stray, core::to_json_indented(copy));

  const json::object version = state_call("get_state_version");
  EXPECT_EQ(todo_texts(state_call("get_state")),
            (std::set<std::string>{"这里改过", "冲突副本里新加的"}));
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(fs::exists(locations_.backup_dir / stray.filename()));
  const json::array notices = version.at("notices").as_array();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].at("kind"), "sync_conflict");
  EXPECT_EQ(todo_texts(saved_document()), (std::set<std::string>{"这里改过", "冲突副本里新加的"}));
}

// A copy left while the program was not running is measured against what this
// computer had before, though the file itself came from the other computer since.
TEST_F(OutsideChangesTest, AConflictCopyLeftWhileStoppedIsMergedAtStart) {
  call("add_todo", {json::object{{"text", "两边都有的"}}});
  json::object here = saved_document();
  stop();
  json::object there = here;  // the other computer deleted the common task
  there["todos"].as_array().erase(there["todos"].as_array().begin());
  core::write_file_atomic(locations_.data_file, core::to_json_indented(there));
  here["todos"].as_array().push_back(task("mine", "停着时这里加的"));
  core::write_file_atomic(
      locations_.data_file.parent_path() / "notes.sync-conflict-20261217-111111-HGFEDCB.json",
      core::to_json_indented(here));
  restart();
  EXPECT_EQ(todo_texts(state_call("get_state")),
            (std::set<std::string>{"两边都有的", "停着时这里加的"}));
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

// The program notices another writer's file as it lands, without a call: a file
// that lacks this program's newer edit is merged and written back on its own.
TEST_F(OutsideChangesTest, AnOutsideFileIsMergedAsItLands) {
  const json::object before = saved_document();
  call("add_todo", {json::object{{"text", "这里加的"}}});
  write_outside(
      [](json::object& doc) { doc["todos"].as_array().push_back(task("far", "别处加的")); }, false,
      before);
  const std::set<std::string> both{"共同的任务", "这里加的", "别处加的"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (todo_texts(saved_document()) != both && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(todo_texts(saved_document()), both);
}

}  // namespace
}  // namespace quillmoor::bridge
