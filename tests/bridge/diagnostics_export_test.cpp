#include "notebook/diagnostics.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <ctime>
#include <regex>
#include <sstream>

#include "core/json_rules.h"
#include "core/text.h"
#include "support/child_process.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;

using notebook::build_diagnostic_payload;
using notebook::recent_log_text;
using notebook::sanitize_diagnostic_text;
using notebook::zip_file_name;

using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

struct ZipContent {
  std::string name;
  std::string text;
  zip_uint16_t method = 0;
  std::time_t mtime = 0;
};

std::vector<ZipContent> read_zip(const fs::path& file) {
  int code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) throw std::runtime_error("cannot open zip");
  std::vector<ZipContent> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::string text(st.size, '\0');
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(entry, text.data(), st.size);
    zip_fclose(entry);
    entries.push_back({st.name, text, st.comp_method, st.mtime});
  }
  zip_close(archive);
  return entries;
}

class DiagnosticsTest : public WindowedBridgeTest {
 protected:
  fs::path home() const { return root() / "home"; }
};

TEST_F(DiagnosticsTest, SanitisingRemovesHomeKeysAndAddresses) {
  std::string h = home().string();
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"opened " + h + "/notes and " + h, "opened %USERPROFILE%/notes and %USERPROFILE%"},
           {"api_key=abc123 next", "api_key=<redacted> next"},
           {"API-Key : 'x y'", "API-Key : <redacted> y'"},
           {"myapikey:\n\tsecret", "myapikey:\n\t<redacted>"},
           {"Authorization: Bearer sk-abcdefghijkl_-12",
            "Authorization: <redacted> <redacted-key>"},
           {"bearer=tok", "bearer=<redacted>"},
           {"key sk-abcdefghijklmnop.", "key <redacted-key>."},
           {"sk-short ask-abcdefghijklmnop", "sk-short ask-abcdefghijklmnop"},
           {"联系 zhang.san+work@mail.example.co.uk 吧", "联系 <redacted-email> 吧"},
           {"用户@example.com", "<redacted-email>"},
           {"a@b.c stays", "a@b.c stays"},
           {"api_key", "api_key"},
       }) {
    EXPECT_EQ(sanitize_diagnostic_text(c.in), c.want) << c.in;
  }
}

TEST_F(DiagnosticsTest, RecentLogKeepsTheLastLinesAndCharacters) {
  fs::path log = root() / "log.txt";
  EXPECT_EQ(recent_log_text(log), "暂无日志");

  std::string text, want;
  for (int i = 1; i <= 1000; ++i) {
    text += "line " + std::to_string(i) + "\n";
    if (i > 760) want += (want.empty() ? "" : "\n") + ("line " + std::to_string(i));
  }
  write_text(log, text);
  EXPECT_EQ(recent_log_text(log), want);

  // 300 lines of 300 characters: the last 240 are 72,239 characters with their breaks.
  std::string wide;
  for (int i = 0; i < 300; ++i) {
    for (int j = 0; j < 100; ++j) wide += "日志行";
    wide += "\r\n";
  }
  write_text(log, wide);
  std::string recent = recent_log_text(log);
  EXPECT_EQ(core::cp_length(recent), 64000u);
  EXPECT_TRUE(recent.starts_with("志行日志行")) << "starts inside a line";
  EXPECT_TRUE(recent.ends_with("日志行"));
  EXPECT_EQ(recent.find('\r'), std::string::npos);

  write_text(log,
             "a\r\nb\rc\xE2\x80\xA8"
             "d\x0B"
             "e\x0C"
             "f\xC2\x85g\x1Ch\n\nx\xFFy\n");
  EXPECT_EQ(recent_log_text(log), "a\nb\nc\nd\ne\nf\ng\nh\n\nx\xEF\xBF\xBDy");

  fs::remove(log);
  fs::create_directories(log);  // exists, but cannot be read as a file
  EXPECT_EQ(recent_log_text(log), "日志读取失败：EISDIR");
}

TEST_F(DiagnosticsTest, PayloadCountsWithoutContent) {
  write_text(app_dir() / "version.json", R"({"version": "2.1.0", "channel": "beta"})");
  locations_ = platform::resolve_locations(app_dir());
  start(js(R"({"todos": [{"text": "机密任务"}, {"text": "第二件"}],
               "work_records": [{"content": "机密记录"}],
               "projects": [{"name": "机密项目"}],
               "copilot_history": [{"role": "user", "text": "机密对话"}]})")
            .as_object());
  call("complete_focus_session", {25, "机密专注"});
  write_text(locations_.backup_dir / "notes_corrupt_20260101_000000.json", "{");
  write_text(locations_.backup_dir / "other.json", "{}");

  json::object payload = build_diagnostic_payload(
      api_->notebook().copy(), api_->settings().config_copy(), locations_, api_->release());
  std::vector<std::string> sections;
  for (const auto& m : payload) sections.emplace_back(m.key());
  EXPECT_EQ(sections, (std::vector<std::string>{"app", "runtime", "data", "agent"}));
  EXPECT_EQ(payload["app"], js(R"({"name": "Quillmoor记事本", "version": "2.1.0",
      "channel": "beta", "release_date": "2026-07-31", "frozen": false})"));
  const json::object& runtime = payload["runtime"].as_object();
  EXPECT_EQ(runtime.size(), 3u);
  EXPECT_TRUE(runtime.at("platform").as_string().starts_with("Linux "));
  EXPECT_FALSE(runtime.at("machine").as_string().empty());
  // The focus session's backup and the corrupt copy; other.json is no backup.
  EXPECT_EQ(payload["data"], js(R"({"schema_version": 2, "task_count": 2, "record_count": 1,
      "project_count": 1, "focus_session_count": 1, "copilot_message_count": 1,
      "has_data_file": true, "backup_count": 2})"));
  EXPECT_EQ(payload["agent"], js(R"({"provider": "openai", "model": "gpt-4.1-mini",
      "reasoning_effort": "default", "api_key_configured": false, "approval_policy": "always",
      "permission_mode": "work_write", "actions_enabled": true, "web_tools_enabled": false,
      "workspace_configured": false, "enabled_skill_count": 0, "context_sources": {
      "include_tasks": true, "include_records": true, "include_projects": true,
      "include_focus": true, "include_agent_memories": true}})"));
  EXPECT_EQ(core::to_json_compact(payload).find("机密"), std::string::npos);
}

TEST_F(DiagnosticsTest, AgentSectionFollowsTheConfigurationWithoutPaths) {
  start(js(R"({"ai_config": {"api_key_ciphertext": "b3BhcXVl"}})").as_object());
  json::object config = js(R"({"model": {"provider": "ollama"},
      "agent": {"enable_web_tools": true, "workspace_root": "/home/me/secret-project",
                "enabled_skills": ["a", "b"], "enable_actions": false},
      "context": {"include_tasks": false, "max_items": 3, "include_focus": 1}})")
                            .as_object();
  json::object payload =
      build_diagnostic_payload(api_->notebook().copy(), config, locations_, api_->release());
  EXPECT_EQ(payload["agent"], js(R"({"provider": "ollama", "model": "",
      "reasoning_effort": "default", "api_key_configured": true, "approval_policy": "",
      "permission_mode": "", "actions_enabled": false, "web_tools_enabled": true,
      "workspace_configured": true, "enabled_skill_count": 2, "context_sources": {
      "include_tasks": false, "include_focus": true}})"));
  EXPECT_EQ(core::to_json_compact(payload).find("secret-project"), std::string::npos);
}

TEST_F(DiagnosticsTest, ChosenNamesEndInZip) {
  for (auto [chosen, want] : std::vector<std::pair<std::string, std::string>>{
           {"/d/diag.txt", "/d/diag.zip"},
           {"/d/diag", "/d/diag.zip"},
           {"/d/diag.ZIP", "/d/diag.ZIP"},
           {"/d/my.diag.v2", "/d/my.diag.zip"},
           {"/d/.hidden", "/d/.hidden.zip"},
       }) {
    EXPECT_EQ(zip_file_name(chosen), fs::path(want)) << chosen;
  }
}

TEST_F(DiagnosticsTest, ExportAnswersWithoutWindowOrChoice) {
  start();
  EXPECT_EQ(call("export_diagnostics"), js(R"({"ok": false, "cancelled": true})"));
  json::object dialog = dialogs().back().as_object();
  EXPECT_EQ(dialog["kind"], "save");
  EXPECT_EQ(dialog["file_types"], js(R"j(["ZIP 压缩包 (*.zip)"])j"));
  EXPECT_TRUE(std::regex_match(std::string(dialog["save_filename"].as_string()),
                               std::regex(R"(Quillmoor记事本-诊断-\d{8}-\d{4}\.zip)")))
      << dialog["save_filename"];
  api_->bind_window(nullptr);
  EXPECT_EQ(call("export_diagnostics"), js(R"({"ok": false, "error": "窗口尚未就绪"})"));
}

TEST_F(DiagnosticsTest, ThePackageHoldsThreeDeflatedEntriesAndNoSecrets) {
  start(js(R"({"todos": [{"text": "机密任务"}],
               "ai_config": {"api_key_ciphertext": "b3BhcXVl"}})")
            .as_object());
  core::log_event("Request with api_key=sk-live1234567890abcdef for boss@example.com");
  core::log_event("Workspace " + home().string() + "/projects opened");
  core::log_event("Authorization: Bearer sk-proj-ABCDEFGHIJKLMNOP");

  fs::path chosen = root() / "out" / "nested" / "diag.txt";  // the folder is created
  answer_dialog(chosen);
  std::time_t before = std::time(nullptr);
  EXPECT_EQ(call("export_diagnostics"), js(R"({"ok": true, "filename": "diag.zip"})"));
  std::time_t after = std::time(nullptr);
  fs::path file = chosen.parent_path() / "diag.zip";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(chosen));

  EXPECT_EQ(quillmoor::testing::run_program(
                {"unzip", "-tq", file.string()},
                quillmoor::testing::SpawnOptions().out(quillmoor::testing::Stream::null())),
            quillmoor::testing::exited(0));

  std::vector<ZipContent> entries = read_zip(file);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "diagnostics.json");
  EXPECT_EQ(entries[1].name, "recent.log");
  EXPECT_EQ(entries[2].name, "README.txt");
  for (const ZipContent& entry : entries) {
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name;
    // ZIP times have two-second steps.
    EXPECT_GE(entry.mtime, before - 2) << entry.name;
    EXPECT_LE(entry.mtime, after + 2) << entry.name;
    for (const std::string& secret :
         {std::string("机密任务"), std::string("sk-live"), std::string("sk-proj"),
          std::string("boss@example.com"), home().string(), std::string("b3BhcXVl")}) {
      EXPECT_EQ(entry.text.find(secret), std::string::npos) << entry.name << ": " << secret;
    }
  }
  json::object payload = core::parse_json(entries[0].text)->as_object();
  EXPECT_EQ(entries[0].text, core::to_json_indented(payload));
  EXPECT_EQ(payload["data"].as_object()["task_count"], 1);
  EXPECT_EQ(payload["agent"].as_object()["api_key_configured"], true);
  EXPECT_NE(entries[1].text.find("api_key=<redacted> for <redacted-email>"), std::string::npos);
  EXPECT_NE(entries[1].text.find("Workspace %USERPROFILE%/projects opened"), std::string::npos);
  EXPECT_NE(entries[1].text.find("Authorization: <redacted> <redacted-key>"), std::string::npos);
  EXPECT_EQ(entries[2].text,
            "此诊断包不包含任务、工作记录、项目正文、聊天正文、API Key、账号邮箱或工作区路径。\n");
  EXPECT_TRUE(read_text(locations_.log_file).ends_with("] Diagnostic bundle exported: diag.zip\n"));
}

TEST_F(DiagnosticsTest, APackageThatCannotBeWrittenIsReportedAndLogged) {
  start();
  write_text(root() / "blocker", "a file where a folder should be");
  answer_dialog(root() / "blocker" / "diag.zip");
  json::object result = call("export_diagnostics").as_object();
  EXPECT_EQ(result["ok"], false);
  std::string error(result["error"].as_string());
  EXPECT_TRUE(error.starts_with("无法导出诊断包：")) << error;
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  std::string log = read_text(locations_.log_file);
  std::size_t line = log.find("] Diagnostic export failed: ");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.find("filesystem_error: ", line), std::string::npos) << log;
  EXPECT_NE(log.find("Not a directory", line), std::string::npos) << log;
}

TEST_F(DiagnosticsTest, WithoutALogTheRecentLogSaysSo) {
  start();
  core::set_log_file({});  // nothing is logged, so no log file appears
  fs::remove(locations_.log_file);
  fs::path file = root() / "diag.zip";
  answer_dialog(file);
  EXPECT_EQ(call("export_diagnostics").as_object()["ok"], true);
  EXPECT_EQ(read_zip(file)[1].text, "暂无日志");
}

}  // namespace
}  // namespace quillmoor::bridge
