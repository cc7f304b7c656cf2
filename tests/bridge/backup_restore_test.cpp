/*
 * Tests the bridge's backup, export, restore and folder-opening calls on a windowed bridge whose
 * dialogs answer with paths the test chooses. offer_file writes a file and queues it as the next
 * dialog answer. restore_data then reads and checks that file, backs up the current notebook and
 * saves the replacement. The cases pin the exact refusal messages, the size limit, the rollback
 * after a failed save, and the rule that picture paths outside the app's folders are never
 * deleted. FileSizeLimit lowers the process's file-size limit for one scope, as a full disk would.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <regex>

#include "core/files.h"
#include "core/json_rules.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;

using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

// 50 * 1024 * 1024 bytes, the largest restore file that is accepted; one byte more is refused.
constexpr std::uintmax_t kLimit = 52428800;

class BackupRestoreTest : public WindowedBridgeTest {
 protected:
  // Offers `content` as the file the user picks in the next open dialog.
  fs::path offer_file(const std::string& content, const std::string& name = "restore.json") {
    fs::path file = root() / "picked" / name;
    write_text(file, content);
    answer_dialog(file);
    return file;
  }

  // Picks the notebook fields that must survive an export and a restore. Other state keys, such as
  // last_saved, are left out of the comparison.
  static json::object notebook_parts(const json::object& state) {
    json::object parts;
    for (const char* key : {"todos", "work_records", "projects", "settings", "memo",
                            "work_status_options", "current_work_status"}) {
      parts[key] = state.at(key);
    }
    return parts;
  }

  fs::path newest_backup() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(locations_.backup_dir)) {
      files.push_back(entry.path());
    }
    // Takes the greatest path as the newest, so it relies on backup file names sorting in creation
    // order.
    return *std::max_element(files.begin(), files.end());
  }
};

TEST_F(BackupRestoreTest, BackupNowSavesAndNamesTheFolder) {
  start();
  std::size_t backups = backup_count();
  json::object result = call("create_backup").as_object();
  // The answer has exactly three keys: ok, the backup folder, and a save time that matches the
  // file on disk.
  EXPECT_EQ(result.size(), 3u);
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["backup_dir"], locations_.backup_dir.c_str());
  EXPECT_EQ(result["last_saved"], saved_document()["last_saved"]);
  EXPECT_EQ(backup_count(), backups + 1);
  // The new backup is a byte-for-byte copy of the data file.
  EXPECT_EQ(read_text(newest_backup()), read_text(locations_.data_file));
}

TEST_F(BackupRestoreTest, ExportThenRestoreGivesBackTheSameNotebook) {
  start(js(R"({"memo": "周报", "theme": "dark", "offwork_time": "19:00", "always_on_top": true,
               "todos": [{"text": "写周报", "priority": "高", "tags": ["周报"]}],
               "work_records": [{"content": "开会", "category": "会议"}],
               "projects": [{"name": "官网", "tasks": [{"title": "设计", "done": true}]}],
               "work_status_options": ["热血打工中", "陷入牛思", "出差"],
               "current_work_status": "出差",
               "ai_config": {"api_key_ciphertext": "b3BhcXVl"}})")
            .as_object());
  json::object exported_state = api_->notebook().public_state();
  fs::path target = root() / "exports" / "notebook";  // no extension is added
  fs::create_directories(target.parent_path());
  answer_dialog(target);
  // Export answers true and writes the data file's content unchanged to the chosen path.
  EXPECT_EQ(call("export_data"), true);
  EXPECT_EQ(read_text(target), read_text(locations_.data_file));
  json::object dialog = dialogs().back().as_object();
  EXPECT_EQ(dialog["kind"], "save");
  EXPECT_EQ(dialog["file_types"], js(R"j(["JSON 数据 (*.json)"])j"));
  // The suggested file name carries eight digits, a dash, then four digits, before .json.
  EXPECT_TRUE(std::regex_match(std::string(dialog["save_filename"].as_string()),
                               std::regex(R"(Quillmoor记事本-\d{8}-\d{4}\.json)")))
      << dialog["save_filename"];

  state_call("add_todo", {js(R"({"text": "恢复后应消失"})")});
  state_call("delete_project", {exported_state["projects"].as_array()[0].as_object()["id"]});
  state_call("update_settings", {js(R"({"theme": "light"})")});
  std::string before_restore = read_text(locations_.data_file);
  std::size_t backups = backup_count();

  answer_dialog(target);
  json::object restored = state_call("restore_data");
  EXPECT_EQ(notebook_parts(restored), notebook_parts(exported_state));
  EXPECT_EQ(notebook_parts(api_->notebook().public_state()), notebook_parts(exported_state));
  // The ciphertext is not in the public state, so it is checked in the saved file; the restore
  // kept it.
  EXPECT_EQ(saved_document()["ai_config"].as_object()["api_key_ciphertext"], "b3BhcXVl");
  EXPECT_EQ(backup_count(), backups + 1);
  // The backup holds the notebook as it was just before the restore.
  json::object kept = core::parse_json(read_text(newest_backup()))->as_object();
  EXPECT_EQ(kept["todos"].as_array().size(), 2u);
  EXPECT_EQ(kept["theme"], "light");
  EXPECT_EQ(core::parse_json(before_restore)->as_object()["todos"], kept["todos"]);
  EXPECT_TRUE(fs::exists(target));  // the user's file is read, never moved or deleted
}

TEST_F(BackupRestoreTest, ExportAnswersFalseWithoutWindowOrChoiceAndFailsOnWriteErrors) {
  start();
  // With no dialog answer queued, the choice counts as cancelled and export answers false rather
  // than failing.
  EXPECT_EQ(call("export_data"), false);  // cancelled
  fs::path missing_folder = root() / "no-such-folder" / "x.json";
  answer_dialog(missing_folder);
  std::string message = failure_of("export_data");
  // A write error comes back as the system message with the path.
  EXPECT_EQ(message, "open " + missing_folder.string() + ": No such file or directory");
  api_->bind_window(nullptr);
  // Without a window, export answers false instead of raising the not-ready error that restore
  // gives.
  EXPECT_EQ(call("export_data"), false);
}

TEST_F(BackupRestoreTest, RestoreRefusesFilesThatAreNotNotebooks) {
  start();
  struct Case {
    std::string content;
    std::string message;
  };
  std::vector<Case> cases = {
      {"[1, 2]", "数据文件内容无效：根节点必须是对象"},
      {R"({"notes": []})", "这不是Quillmoor记事本的数据文件"},
      {R"({"todos": null})", "数据文件内容无效：todos 必须是数组"},
      {R"({"todos": [], "work_records": {}})", "数据文件内容无效：work_records 必须是数组"},
      {R"({"projects": "x", "user": []})", "数据文件内容无效：projects 必须是数组"},
      {R"({"user": []})", "数据文件内容无效：user 必须是对象"},
      {"{\n  \"todos\": [],\n    x\n}", "数据文件格式错误：第 3 行，第 5 列"},
      // Columns count characters, not bytes.
      {"{\n\"user\": {},\n\"名字\" 1}", "数据文件格式错误：第 3 行，第 6 列"},
      {"\xEF\xBB\xBF{\"todos\": []}", "数据文件格式错误：第 1 行，第 1 列"},
      {R"({"todos": []} {"todos": []})", "数据文件格式错误：第 1 行，第 15 列"},
      {R"({"todos": [)", "数据文件格式错误：第 1 行，第 12 列"},
      {"", "数据文件格式错误：第 1 行，第 1 列"},
      {"{\"memo\": \"\xFF\"}", "无法读取数据文件：文件不是有效的 UTF-8 文本"},
  };
  for (const Case& c : cases) {
    offer_file(c.content);
    // Each case queues a fresh dialog answer, so every refusal comes from reading a newly chosen
    // file.
    expect_refused("restore_data", {}, c.message);
  }
  // A path that does not exist fails at reading, and the system's message follows the prefix.
  answer_dialog(root() / "nowhere.json");
  expect_refused("restore_data", {}, "无法读取数据文件：No such file or directory");
}

TEST_F(BackupRestoreTest, RestoreWithoutWindowOrChoiceChangesNothing) {
  start();
  json::object state = api_->notebook().public_state();
  std::size_t backups = backup_count();
  // Cancelling answers the unchanged state and takes no backup; a backup is only made once a file
  // is chosen.
  EXPECT_EQ(state_call("restore_data"), state);  // cancelled
  EXPECT_EQ(backup_count(), backups);
  // The open dialog uses the same JSON filter as the export's save dialog.
  EXPECT_EQ(dialogs().back().as_object()["kind"], "open");
  EXPECT_EQ(dialogs().back().as_object()["file_types"], js(R"j(["JSON 数据 (*.json)"])j"));
  api_->bind_window(nullptr);
  expect_refused("restore_data", {}, "窗口尚未就绪");
}

TEST_F(BackupRestoreTest, AFileWithOnlyASchemaVersionRestoresDefaults) {
  start(js(R"({"memo": "旧", "todos": [{"text": "a"}]})").as_object());
  // A file with only schema_version still counts as a notebook, and missing fields take defaults.
  // The status options are cleaned: " 出差 " is trimmed, 3 becomes "3" and the duplicate is dropped.
  // The unknown current status becomes the first option.
  offer_file(R"({"schema_version": 1, "work_status_options": [" 出差 ", 3, "出差"],
                 "current_work_status": "不存在"})");
  json::object state = state_call("restore_data");
  EXPECT_EQ(state["memo"], "");
  EXPECT_EQ(state["todos"], json::array());
  // The restored notebook is raised to schema version 2 even though the file says 1.
  EXPECT_EQ(state["schema_version"], 2);
  EXPECT_EQ(state["work_status_options"], js(R"(["出差", "3"])"));
  EXPECT_EQ(state["current_work_status"], "出差");
  EXPECT_EQ(saved_document()["work_status_options"], state["work_status_options"]);
}

TEST_F(BackupRestoreTest, RestoreReadsFiftyMebibytesAndRefusesOneByteMore) {
  start();
  std::string content = R"({"schema_version": 2, "memo": "大文件"})";
  // Pads the JSON with spaces up to exactly kLimit bytes; trailing whitespace keeps it valid, so
  // this file must restore.
  content.resize(kLimit, ' ');
  offer_file(content, "exact.json");
  EXPECT_EQ(state_call("restore_data")["memo"], "大文件");

  // A sparse file of zeros: had it been read, it would fail as a syntax error.
  fs::path big = root() / "picked" / "big.json";
  { std::ofstream touch(big); }
  // resize_file extends the file with zeros. The size check must refuse it before reading, because
  // a read would report a syntax error instead.
  fs::resize_file(big, kLimit + 1);
  answer_dialog(big);
  expect_refused("restore_data", {}, "数据文件超过 50 MB，无法恢复");
}

TEST_F(BackupRestoreTest, RestoredPicturePathsOutsideOurFoldersAreNeverDeleted) {
  start();
  fs::path outside = root() / "desktop" / "family.png";
  write_text(outside, "precious");
  // work_status_images points the added status at a file outside the app's folders.
  offer_file(core::to_json_compact(
      json::object{{"schema_version", 2},
                   {"work_status_options", json::array{"热血打工中", "度假"}},
                   {"work_status_images", json::object{{"度假", outside.string()}}}}));
  state_call("restore_data");
  // Removing the status must leave its outside picture untouched.
  json::object state = state_call("remove_work_status", {"度假"});
  EXPECT_EQ(state["work_status_options"], js(R"(["热血打工中"])"));
  EXPECT_EQ(read_text(outside), "precious");
}

// Lets the process write small files but not big ones, as a full disk would.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that going over the limit makes the write fail with "File too large"
  // instead of killing the process.
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    // The old limit is kept so the destructor can restore it when the scope ends.
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(BackupRestoreTest, AFailedSaveOfTheRestoredNotebookPutsTheOldOneBack) {
  start(js(R"({"memo": "原来的"})").as_object());
  offer_file(core::to_json_compact(
      json::object{{"schema_version", 2}, {"memo", std::string(512 * 1024, 'x')}}));
  std::size_t backups = backup_count();
  std::string message;
  {
    // The limit lives only in this block, so the later file checks run without it.
    FileSizeLimit limit(256 * 1024);
    message = failure_of("restore_data");
  }
  // The failure names the temporary sibling of the data file, which shows the save writes there
  // first.
  EXPECT_EQ(message,
            "write " + core::temp_sibling(locations_.data_file).string() + ": File too large");
  EXPECT_EQ(api_->notebook().public_state()["memo"], "原来的");
  EXPECT_EQ(saved_document()["memo"], "原来的");
  // The state before the restore was backed up before the failed write.
  EXPECT_EQ(backup_count(), backups + 1);
  // The half-written temporary file is gone after the failure.
  EXPECT_FALSE(fs::exists(core::temp_sibling(locations_.data_file)));
}

TEST_F(BackupRestoreTest, OpeningFoldersAndReleaseNotesGoesThroughTheWindow) {
  start();
  // With the data folder removed, the call must create it again before opening.
  fs::remove_all(locations_.data_dir);
  EXPECT_EQ(call("open_data_folder"), true);
  EXPECT_TRUE(fs::is_directory(locations_.data_dir));
  // The window is asked to open user_data_root, not data_dir.
  EXPECT_EQ(window_->state()["opened"],
            json::array{json::string(locations_.user_data_root.string())});

  EXPECT_EQ(call("open_release_notes"), false);  // no CHANGELOG.md beside the program
  // The failed call opened nothing.
  EXPECT_EQ(window_->state()["opened"].as_array().size(), 1u);
  write_text(locations_.changelog_file, "# 更新记录\n");
  EXPECT_EQ(call("open_release_notes"), true);
  EXPECT_EQ(window_->state()["opened"].as_array().back(), locations_.changelog_file.c_str());

  api_->bind_window(nullptr);
  EXPECT_EQ(call("open_release_notes"), false);
  // Without a window, open_release_notes answers false while open_data_folder fails with the
  // not-ready message.
  EXPECT_EQ(failure_of("open_data_folder"), "窗口尚未就绪");
}

}  // namespace
}  // namespace quillmoor::bridge
