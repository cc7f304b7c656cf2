// A call whose save fails changes nothing: the page, the file on disk and a
// later successful save all see the notebook as it was before the call.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "bridge/dispatch.h"
#include "bridge_fixture.h"
#include "core/user_error.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;

struct Call {
  const char* name;
  const char* args;
};

// Every kind of notebook edit, each on the todo, record and project made by the setup.
const Call kEdits[] = {
    {"save_memo", R"(["新的备忘"])"},
    {"update_user", R"([{"name": "新名字"}])"},
    {"add_work_record", R"([{"content": "记录"}])"},
    {"update_work_record", R"(["r1", {"content": "改"}])"},
    {"delete_work_record", R"(["r1"])"},
    {"add_todo", R"([{"text": "新任务"}])"},
    {"update_todo", R"(["t1", {"done": true}])"},
    {"reorder_todos", R"([["t1"]])"},
    {"delete_todo", R"(["t1"])"},
    {"add_project", R"([{"name": "新项目"}])"},
    {"update_project", R"(["p1", {"name": "改名"}])"},
    {"delete_project", R"(["p1"])"},
    {"update_ai_settings", R"([{"model": "新模型", "api_key": "sk-new"}])"},
    {"update_agent_config", R"([{"model": {"model": "新模型"}, "agent": {"name": "新"}}])"},
    {"save_copilot_history", R"([{"messages": [{"role": "user", "text": "新"}]}])"},
};

class FailedSaveTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    api_ = start_with(js(R"({"memo": "旧", "todos": [{"_id": "t1", "text": "任务", "done": true}],
        "work_records": [{"id": "r1", "content": "旧记录"}],
        "projects": [{"id": "p1", "name": "项目"}]})")
                          .as_object());
  }

  // Each edit must fail, leaving the state the page sees, the settings in force,
  // notes.json and agent_config.toml as they were.
  void expect_every_edit_fails() {
    const json::object before = api_->notebook().public_state();
    const json::object settings_before = api_->settings().get_agent_config();
    const std::string file_before = quillmoor::testing::read_text(locations_.data_file);
    const std::string config_before = quillmoor::testing::read_text(locations_.agent_config_file);
    for (const Call& call : kEdits) {
      EXPECT_THROW(dispatch(*api_, call.name, js(call.args).as_array()), std::exception)
          << call.name;
      EXPECT_EQ(api_->notebook().public_state(), before) << call.name;
      EXPECT_EQ(api_->settings().get_agent_config(), settings_before) << call.name;
      EXPECT_EQ(quillmoor::testing::read_text(locations_.data_file), file_before) << call.name;
      EXPECT_EQ(quillmoor::testing::read_text(locations_.agent_config_file), config_before)
          << call.name;
    }
  }

  void close_open_bridge() override { api_.reset(); }
  std::unique_ptr<DesktopApi> api_;
};

TEST_F(FailedSaveTest, AnUnwritableNotebookFileLeavesEverythingAsItWas) {
  // A folder where the temporary file must go makes every write fail, for root too.
  fs::create_directories(locations_.data_file.parent_path() / "notes.tmp");
  expect_every_edit_fails();

  // Once the file can be written again, the next edit saves only itself.
  fs::remove(locations_.data_file.parent_path() / "notes.tmp");
  dispatch(*api_, "add_todo", js(R"([{"text": "之后"}])").as_array());
  json::array todos = saved_document()["todos"].as_array();
  ASSERT_EQ(todos.size(), 2u);
  EXPECT_EQ(todos[1].as_object().at("text"), "之后");
  EXPECT_EQ(saved_document()["memo"], "旧");
}

TEST_F(FailedSaveTest, AChangeRefusedHalfWayLeavesTheDocumentAsItWas) {
  const json::object before = api_->notebook().public_state();
  EXPECT_THROW(api_->notebook().commit([](json::object& doc) {
    doc["memo"] = "半途";
    doc["todos"].as_array().clear();
    throw UserError("拒绝");
  }),
               UserError);
  EXPECT_EQ(api_->notebook().public_state(), before);
}

using StartAdjustedInMemoryTest = BridgeTest;

TEST_F(StartAdjustedInMemoryTest, AFailedEditKeepsWhatStartUpSettledInMemory) {
  // Start-up settles an unknown current status in memory only, so the file no
  // longer holds the document: a failed edit must not fall back to the file.
  auto api = start_with(js(R"({"memo": "旧", "work_status_options": ["写代码"],
      "current_work_status": "不存在的状态"})")
                            .as_object());
  const json::object before = api->notebook().public_state();
  ASSERT_EQ(before.at("current_work_status"), "写代码");
  fs::create_directories(locations_.data_file.parent_path() / "notes.tmp");
  EXPECT_THROW(dispatch(*api, "save_memo", js(R"(["新"])").as_array()), std::exception);
  EXPECT_EQ(api->notebook().public_state(), before);
}

TEST_F(StartAdjustedInMemoryTest, AFailedEditAfterARecoveryKeepsTheRecoveredNotebook) {
  // The damaged file stays on disk after a recovery from a backup in saved form,
  // so a failed edit must not fall back to the file either.
  auto good = start_with(js(R"({"memo": "备份里的"})").as_object());
  dispatch(*good, "save_memo", js(R"(["备份里的"])").as_array());  // makes a dated backup
  good.reset();
  const std::string damaged = "{\"memo\": ";
  quillmoor::testing::write_text(locations_.data_file, damaged);
  auto api = std::make_unique<DesktopApi>(locations_);
  const json::object before = api->notebook().public_state();
  ASSERT_EQ(before.at("memo"), "备份里的");
  ASSERT_EQ(quillmoor::testing::read_text(locations_.data_file), damaged);

  fs::create_directories(locations_.data_file.parent_path() / "notes.tmp");
  EXPECT_THROW(dispatch(*api, "add_todo", js(R"([{"text": "不该留下"}])").as_array()),
               std::exception);
  EXPECT_EQ(api->notebook().public_state(), before);
}

// A full disk: a small file system of our own, filled up, under the data folder.
class FullDiskTest : public FailedSaveTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    mount_point_ = data_root();
    fs::create_directories(mount_point_);
    if (mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
    FailedSaveTest::SetUp();
  }
  void TearDown() override {
    api_.reset();
    FailedSaveTest::TearDown();
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
  }

  // Fills the file system until a write fails.
  void fill_up() {
    std::ofstream filler(mount_point_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();
  }

  fs::path mount_point_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, AFullDiskLeavesEverythingAsItWas) {
  fill_up();
  expect_every_edit_fails();
  EXPECT_TRUE(core::parse_json(quillmoor::testing::read_text(locations_.data_file)));
}

}  // namespace
}  // namespace quillmoor::bridge
