// Export, restore and diagnostics driven through the real program, with the
// dialogs answered by `control: dialog` lines.
#include <gtest/gtest.h>

#include "core/json_rules.h"
#include "host_runner.h"
#include "support/child_process.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::exited;
using quillmoor::testing::run_program;
using quillmoor::testing::Stream;
using quillmoor::testing::write_text;

// Drives export, restore and diagnostics through the real program. Each step is a separate host
// run on the same data folder, so later runs see what earlier ones saved. A dialog_answer line
// sent before a call that opens a file dialog makes that dialog pick the given path.
// notebook_parts narrows a full get_state answer to the four notebook sections a restore is
// compared on. backups counts the entries in the backups folder, zero when the folder does not
// exist, so a restore can be shown to add exactly one.
class DataCareHostTest : public HostTest {
 protected:
  // Only these four keys take part in the comparison; any other key of a state answer is left out.
  static json::object notebook_parts(const json::object& state) {
    json::object parts;
    for (const char* key : {"todos", "work_records", "projects", "settings"}) {
      parts[key] = state.at(key);
    }
    return parts;
  }
  std::size_t backups() const {
    fs::path dir = data_root() / "backups";
    return fs::exists(dir) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(dir),
                                                                    fs::directory_iterator()))
                           : 0;
  }
};

TEST_F(DataCareHostTest, ExportThenRestoreThroughTheHost) {
  step({R"({"id": 1, "call": "add_todo", "args": [{"text": "写周报", "priority": "高"}]})"});
  step(
      {R"({"id": 1, "call": "add_work_record", "args": [{"content": "开会", "category": "会议"}]})",
       R"({"id": 2, "call": "add_project", "args": [{"name": "官网"}]})"});
  step(
      {R"({"id": 1, "call": "update_settings", "args": [{"theme": "dark", "offwork_time": "19:00"}]})"});
  fs::path exported = root() / "export.json";
  // export_data answers true once the file is written; get_state in the same run records the state
  // the export should hold.
  HostRun exporting = step({dialog_answer(exported), R"({"id": 1, "call": "export_data"})",
                            R"({"id": 2, "call": "get_state"})"});
  EXPECT_EQ(exporting.result("1"), true);
  json::object before = exporting.result("2").as_object();

  // These changes come after the export, so the restore must undo both the added task and the
  // theme.
  step({R"({"id": 1, "call": "add_todo", "args": [{"text": "之后才加的"}]})",
        R"({"id": 2, "call": "update_settings", "args": [{"theme": "light"}]})"});
  std::size_t backups_before = backups();
  // The restore answers with the new state and adds exactly one entry to the backups folder.
  HostRun restoring = step({dialog_answer(exported), R"({"id": 1, "call": "restore_data"})"});
  ASSERT_TRUE(restoring.result("1").is_object()) << core::to_json_compact(restoring.by_id["1"]);
  EXPECT_EQ(notebook_parts(restoring.result("1").as_object()), notebook_parts(before));
  EXPECT_EQ(backups(), backups_before + 1);

  // A fresh run reads what the restore saved, not just what it answered.
  HostRun after = step({R"({"id": 1, "call": "get_state"})"});
  EXPECT_EQ(notebook_parts(after.result("1").as_object()), notebook_parts(before));
}

TEST_F(DataCareHostTest, RefusedRestoreAndDiagnosticsThroughTheHost) {
  fs::path not_ours = root() / "other.json";
  write_text(not_ours, R"({"hello": "world"})");
  fs::path package = root() / "support" / "diag";
  // A JSON object with no notebook sections is refused with an error, and the chosen file is left
  // where it was.
  HostRun answers = step({dialog_answer(not_ours), R"({"id": 1, "call": "restore_data"})"});
  EXPECT_EQ(answers.by_id["1"]["error"], "这不是Quillmoor记事本的数据文件");
  EXPECT_TRUE(fs::exists(not_ours));

  // The dialog answer names the package without an extension; the program adds .zip, as the
  // filename in the answer and the unzip -tq integrity check show.
  answers = step({dialog_answer(package), R"({"id": 2, "call": "export_diagnostics"})"});
  EXPECT_EQ(answers.result("2"), *core::parse_json(R"({"ok": true, "filename": "diag.zip"})"));
  EXPECT_EQ(run_program({"unzip", "-tq", (root() / "support" / "diag.zip").string()},
                        quillmoor::testing::SpawnOptions().out(Stream::null())),
            exited(0));

  // No dialog answer is sent in this run, so the export reports itself cancelled.
  answers = step(
      {R"({"id": 3, "call": "export_diagnostics"})", R"({"id": 4, "call": "open_release_notes"})"});
  EXPECT_EQ(answers.result("3"), *core::parse_json(R"({"ok": false, "cancelled": true})"));
  EXPECT_EQ(answers.result("4"), false);  // no CHANGELOG.md in this program folder
}

}  // namespace
}  // namespace quillmoor::shell
