/*
 * Checks the calls that read and change the model and assistant settings, which are held both in
 * the agent config file and in the document's ai_config. Each test starts a bridge from a seed
 * document, and the fixture owns that bridge and destroys it on close. File and document are
 * compared after start, after saves and after hand edits of the file. Failures are forced by a
 * folder placed where the config's temporary file would go. The update tests point the session bus
 * at a missing socket so the master key goes to a key file, then scan every written file for the
 * raw API key; the last test runs a local HTTP server to answer the connection test.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "agent/agent_config.h"
#include "bridge/dispatch.h"
#include "bridge_fixture.h"
#include "core/json_rules.h"
#include "core/user_error.h"
#include "shell/scripted_window.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

class AgentSettingsTest : public BridgeTest {
 protected:
  // Dispatches by name and expects an object back; calls that return other values use dispatch
  // directly.
  json::object call(const std::string& name, json::array args = {}) {
    return dispatch(*api_, name, args).as_object();
  }
  // Resetting api_ closes the bridge when the base fixture asks for it.
  void close_open_bridge() override { api_.reset(); }
  std::unique_ptr<DesktopApi> api_;
};

TEST_F(AgentSettingsTest, TheFileIsMasterForTheModelAtStart) {
  // The file names the provider with a capital letter and sets its own model and temperature.
  write_text(locations_.agent_config_file,
             "[model]\nprovider = \"Ollama\"\nmodel = \"qwen3:14b\"\ntemperature = 0.9\n");
  api_ = start_with(json::object{
      {"ai_config", json::object{{"provider", "openai"}, {"api_key_ciphertext", "c2VjcmV0"}}}});
  // The provider is lowercased, the provider's default address fills base_url, and the key counts
  // as configured because of the document's ciphertext.
  EXPECT_EQ(call("get_ai_settings"),
            *core::parse_json(R"({"provider": "ollama", "base_url": "http://127.0.0.1:11434",
                "model": "qwen3:14b", "temperature": 0.9, "api_key_configured": true})"));
  // Copied in memory only: the next save writes it.
  EXPECT_EQ(saved_document()["ai_config"].as_object().at("provider"), "openai");
  // Any save, here a memo, writes the file's model into ai_config and keeps the ciphertext.
  call("save_memo", {"x"});
  json::object ai = saved_document()["ai_config"].as_object();
  EXPECT_EQ(ai["provider"], "ollama");
  EXPECT_EQ(ai["api_key_ciphertext"], "c2VjcmV0");
}

TEST_F(AgentSettingsTest, ConfigurationViewAndFirstStartFile) {
  api_ = start_with({});
  json::object view = call("get_agent_config");
  // On first start the file is written from the default configuration.
  EXPECT_EQ(read_text(locations_.agent_config_file),
            agent::serialize_agent_config(agent::default_agent_config()));
  EXPECT_EQ(view["api_key_configured"], false);
  EXPECT_EQ(view["config_path"], locations_.agent_config_file.c_str());
  // Without the two added keys, the view is exactly the default configuration.
  view.erase("api_key_configured");
  view.erase("config_path");
  EXPECT_EQ(view, agent::default_agent_config());
  // The model settings view leaves out reasoning_effort.
  EXPECT_FALSE(call("get_ai_settings").contains("reasoning_effort"));
}

TEST_F(AgentSettingsTest, DiagnosisReadsHandEditsAndListsIssues) {
  api_ = start_with({});
  struct Case {
    std::string file;
    std::vector<std::string> issues;
  };
  for (const Case& c : {
           Case{"[model]\nprovider = \"ollama\"\n", {}},
           Case{"[model]\nprovider = \"compatible\"\nmodel = \"m\"\n",
                {"未配置 Base URL", "未配置 API Key"}},
           // A blank model of a provider with a default takes the default again in the
           // document's settings; only "compatible" has none.
           Case{"[model]\nprovider = \"compatible\"\nbase_url = \"https://x\"\n",
                {"未配置模型名称", "未配置 API Key"}},
           Case{"[model]\nprovider = \"openai\"\nmodel = \"  \"\n", {"未配置 API Key"}},
       }) {
    // The file is hand-edited between calls, so diagnosis has to read it again each time.
    write_text(locations_.agent_config_file, c.file);
    json::object diagnosis = call("diagnose_agent_config");
    json::array want;
    for (const auto& issue : c.issues) want.emplace_back(issue);
    EXPECT_EQ(diagnosis["issues"], want) << c.file;
    EXPECT_EQ(diagnosis["ok"], c.issues.empty()) << c.file;
    EXPECT_EQ(diagnosis["config_path"], locations_.agent_config_file.c_str());
    // Diagnosis loads the edit: the model settings afterwards report the same provider.
    EXPECT_EQ(diagnosis["provider"], call("get_ai_settings")["provider"]);
  }
}

TEST_F(AgentSettingsTest, DiagnosisReportsAWriteFailureAsItsOnlyIssue) {
  api_ = start_with({});
  // A broken file must be replaced, and a folder in the way of the temporary file
  // makes that write fail.
  write_text(locations_.agent_config_file, "[broken");
  // A non-empty directory sits where the temporary file would be written.
  fs::create_directories(locations_.user_data_root / "agent_config.tmp" / "x");
  json::object diagnosis = call("diagnose_agent_config");
  // The single issue is the write failure, and the answer carries no provider.
  EXPECT_EQ(diagnosis["ok"], false);
  ASSERT_EQ(diagnosis["issues"].as_array().size(), 1u);
  EXPECT_FALSE(diagnosis.contains("provider"));
}

TEST_F(AgentSettingsTest, OpenAgentConfigRewritesTheFileAndAsksTheDesktop) {
  api_ = start_with({});
  // With the file deleted, the call still rewrites it, even though it returns false because no
  // window can open it.
  fs::remove(locations_.agent_config_file);
  EXPECT_EQ(dispatch(*api_, "open_agent_config", {}), false);  // no window yet
  EXPECT_TRUE(fs::exists(locations_.agent_config_file));

  auto window = std::make_shared<shell::ScriptedWindow>(1280, 800);
  api_->bind_window(window);
  write_text(locations_.agent_config_file, "[agent]\nmax_context_items = 1\n");
  EXPECT_EQ(dispatch(*api_, "open_agent_config", {}), true);
  // The window records the path it was asked to open.
  EXPECT_EQ(window->state()["opened"], json::array{locations_.agent_config_file.c_str()});
  // The in-memory configuration wins over an edit made while running.
  EXPECT_EQ(read_text(locations_.agent_config_file),
            agent::serialize_agent_config(agent::default_agent_config()));
}

TEST_F(AgentSettingsTest, OpenAgentConfigFailsWithTheWriteFailure) {
  api_ = start_with({});
  auto window = std::make_shared<shell::ScriptedWindow>(1280, 800);
  api_->bind_window(window);
  // A folder in the way of the temporary file makes every save of the file fail.
  fs::create_directories(locations_.user_data_root / "agent_config.tmp" / "x");
  // The message reports the failed open of the temporary path.
  const std::string expected =
      "open " + (locations_.user_data_root / "agent_config.tmp").string() + ": Is a directory";

  // Returns the thrown message, so the checks see a failure instead of an error answer.
  auto failure_of = [&](const char* name) -> std::string {
    try {
      dispatch(*api_, name, {});
    } catch (const std::exception& failure) {
      return failure.what();
    }
    return "no failure";
  };
  fs::create_directories(root() / "ws");
  // A valid folder is chosen, so the failure can only come from saving the file.
  window->queue_dialog_answer(json::value((root() / "ws").c_str()));
  EXPECT_EQ(failure_of("choose_agent_workspace_folder"), expected);
  EXPECT_EQ(failure_of("open_agent_config"), expected);
  // The failed save stops open_agent_config before it asks the window to open anything.
  EXPECT_EQ(window->state()["opened"], json::array());  // nothing was opened
}

TEST_F(AgentSettingsTest, BlankAddressAndModelHoldWhatTheFileSays) {
  api_ = start_with({});
  // Whitespace-only address and model count as blank.
  json::object view =
      call("update_agent_config", {json::object{{"model", json::object{{"provider", "deepseek"},
                                                                       {"base_url", "   "},
                                                                       {"model", "\t"}}}}});
  // The file names the provider's defaults; so do the answer and the settings held.
  json::object on_disk = agent::AgentConfigStore(locations_.agent_config_file).load();
  // The blanks are filled with the provider's defaults in the file.
  EXPECT_EQ(on_disk["model"].as_object().at("base_url"), "https://api.deepseek.com");
  EXPECT_EQ(on_disk["model"].as_object().at("model"), "deepseek-chat");
  // The answer, a later read and the saved ai_config all hold the same defaults.
  EXPECT_EQ(view["model"], on_disk["model"]);
  EXPECT_EQ(call("get_agent_config")["model"], on_disk["model"]);
  json::object settings = call("get_ai_settings");
  EXPECT_EQ(settings["base_url"], "https://api.deepseek.com");
  EXPECT_EQ(settings["model"], "deepseek-chat");
  json::object ai = saved_document()["ai_config"].as_object();
  EXPECT_EQ(ai["base_url"], "https://api.deepseek.com");
  EXPECT_EQ(ai["model"], "deepseek-chat");

  // The same through the model settings call.
  call("update_ai_settings", {json::object{{"base_url", " "}, {"model", " "}}});
  // Blank values sent through the model settings call also leave the view equal to the file.
  EXPECT_EQ(call("get_agent_config")["model"],
            agent::AgentConfigStore(locations_.agent_config_file).load()["model"]);
}

}  // namespace
}  // namespace quillmoor::bridge

namespace quillmoor::bridge {
namespace {

class AgentSettingsUpdateTest : public AgentSettingsTest {
 protected:
  // The environment is set before start_with, so the bridge started here already uses the key
  // file.
  void SetUp() override {
    AgentSettingsTest::SetUp();
    // No Secret Service: the master key goes to the key file in the temp folder.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmoor-test-bus", 1);
    api_ = start_with({});
  }

  // Every place the key could leak to.
  std::string everything_written() {
    std::string all = read_text(locations_.data_file) + read_text(locations_.agent_config_file) +
                      read_text(locations_.log_file);
    for (const auto& entry : fs::directory_iterator(locations_.backup_dir)) {
      all += read_text(entry.path());
    }
    return all;
  }
};

// A key that is easy to find in any text; the tests search answers and files for it.
constexpr const char* kKey = "sk-test-0123456789abcdef";

TEST_F(AgentSettingsUpdateTest, UpdateAiSettingsStoresTheKeyProtected) {
  // The provider's case, the spaces around the model and the key, and a temperature sent as text
  // are all normalised.
  json::object settings =
      call("update_ai_settings", {json::object{{"provider", "DeepSeek"},
                                               {"model", " deepseek-reasoner "},
                                               {"temperature", "0.9"},
                                               {"api_key", std::string(" ") + kKey}}});
  // The provider change keeps the earlier base URL, and the answer only reports that a key is set.
  EXPECT_EQ(settings,
            *core::parse_json(R"({"provider": "deepseek", "base_url": "https://api.openai.com/v1",
      "model": "deepseek-reasoner", "temperature": 0.9, "api_key_configured": true})"));
  // Neither the answers nor any written file hold the key, yet the document holds a non-empty
  // ciphertext.
  std::string answers = core::to_json_compact(settings) +
                        core::to_json_compact(call("get_agent_config")) +
                        core::to_json_compact(call("get_state"));
  EXPECT_EQ(answers.find(kKey), std::string::npos);
  EXPECT_EQ(everything_written().find(kKey), std::string::npos);
  EXPECT_NE(core::as_text(saved_document()["ai_config"].as_object().at("api_key_ciphertext")), "");

  json::object model = call("get_agent_config")["model"].as_object();
  EXPECT_EQ(model["provider"], "deepseek");
  EXPECT_EQ(model["temperature"], 0.9);
  // An unset reasoning_effort reads as default.
  EXPECT_EQ(model["reasoning_effort"], "default");

  // clear_api_key removes the key, and the blank api_key sent with it sets nothing new.
  settings =
      call("update_ai_settings", {json::object{{"api_key", "   "}, {"clear_api_key", true}}});
  EXPECT_EQ(settings["api_key_configured"], false);
}

TEST_F(AgentSettingsUpdateTest, UnsupportedProviderChangesNothing) {
  std::string notes = read_text(locations_.data_file);
  std::string config = read_text(locations_.agent_config_file);
  // A null provider and one with a leading space are refused like an unknown name, so the provider
  // is not trimmed the way the model is.
  for (json::value provider :
       {json::value("gemini"), json::value(nullptr), json::value(" openai")}) {
    try {
      call("update_ai_settings", {json::object{{"provider", provider}, {"api_key", kKey}}});
      ADD_FAILURE() << provider;
    } catch (const UserError& error) {
      EXPECT_STREQ(error.what(), "不支持的 AI Provider");
    }
  }
  // Neither file changes, so the key sent with each refused call was not stored.
  EXPECT_EQ(read_text(locations_.data_file), notes);
  EXPECT_EQ(read_text(locations_.agent_config_file), config);
}

TEST_F(AgentSettingsUpdateTest, UpdateAgentConfigMergesSectionsAndFollowsTheDocument) {
  json::object view =
      call("update_agent_config",
           {json::object{
               {"model", json::object{{"provider", "anthropic"}, {"reasoning_effort", "high"}}},
               {"agent", json::object{{"permission_mode", "full_access"}}},
               {"profile", "other"},
               {"api_key", kKey}}});
  // The new provider keeps the earlier base URL, as in the previous test.
  EXPECT_EQ(view["model"].as_object().at("base_url"), "https://api.openai.com/v1");
  // After permission_mode full_access, the view reports approval_policy trusted.
  EXPECT_EQ(view["agent"].as_object().at("approval_policy"), "trusted");
  // The profile sent is not taken, and the view still reads user.
  EXPECT_EQ(view["profile"], "user");
  EXPECT_EQ(view["api_key_configured"], true);
  json::object ai = saved_document()["ai_config"].as_object();
  EXPECT_EQ(ai["provider"], "anthropic");
  EXPECT_EQ(ai["reasoning_effort"], "high");
  EXPECT_EQ(everything_written().find(kKey), std::string::npos);
  // The reasoning effort reaches the file as a quoted value.
  EXPECT_NE(read_text(locations_.agent_config_file).find("reasoning_effort = \"high\""),
            std::string::npos);
}

TEST_F(AgentSettingsUpdateTest, ChoosingTheWorkspaceFolder) {
  // With no window yet the call returns an error answer instead of throwing.
  EXPECT_EQ(dispatch(*api_, "choose_agent_workspace_folder", {}),
            *core::parse_json(R"({"ok": false, "error": "窗口尚未就绪"})"));
  auto window = std::make_shared<shell::ScriptedWindow>(1280, 800);
  api_->bind_window(window);

  // A dialog with no queued answer changes nothing and returns the current configuration.
  EXPECT_EQ(dispatch(*api_, "choose_agent_workspace_folder", {}), call("get_agent_config"));

  // A folder that does not exist is refused.
  window->queue_dialog_answer(json::value((root() / "missing").c_str()));
  EXPECT_EQ(dispatch(*api_, "choose_agent_workspace_folder", {}),
            *core::parse_json(R"({"ok": false, "error": "选择的工作区无效"})"));

  fs::create_directories(root() / "real" / "ws");
  fs::create_directory_symlink(root() / "real" / "ws", root() / "link");
  // Of several paths only the first counts, and its symlink is resolved to the real folder.
  window->queue_dialog_answer(json::array{(root() / "link").c_str(), "/ignored"});
  json::value chosen = dispatch(*api_, "choose_agent_workspace_folder", {});
  EXPECT_EQ(chosen.as_object().at("agent").as_object().at("workspace_root"),
            fs::canonical(root() / "real" / "ws").c_str());
  // The resolved path is also written into the config file.
  EXPECT_NE(
      read_text(locations_.agent_config_file).find(fs::canonical(root() / "real" / "ws").string()),
      std::string::npos);
}

TEST_F(AgentSettingsUpdateTest, ConnectionTestAgainstALocalOllama) {
  httplib::Server fake;
  int requests = 0;
  // The fake server counts requests and answers with a 150-character reply.
  fake.Post("/api/chat", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content(R"({"message": {"role": "assistant", "content": ")" + std::string(150, 'x') +
                        R"("}, "done": true})",
                    "application/json");
  });
  // Binding to any free loopback port avoids a clash with a server already running.
  int port = fake.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { fake.listen_after_bind(); });
  while (!fake.is_running()) std::this_thread::yield();
  std::string address = "http://127.0.0.1:" + std::to_string(port);

  // The ollama provider is used over plain HTTP to loopback.
  call("update_ai_settings", {json::object{{"provider", "ollama"}, {"base_url", address}}});
  json::object result = dispatch(*api_, "test_ai_connection", {}).as_object();
  EXPECT_EQ(result["ok"], true) << result;
  // The reply is cut to its first 100 characters.
  EXPECT_EQ(result["message"], std::string(100, 'x').c_str());
  EXPECT_EQ(result["provider"], "ollama");
  EXPECT_EQ(result["model"], "gpt-4.1-mini");  // a provider change keeps the stored model

  // Switching to openai keeps the local http address.
  call("update_ai_settings", {json::object{{"provider", "openai"}, {"api_key", kKey}}});
  result = dispatch(*api_, "test_ai_connection", {json::object{{"ignored", 1}}}).as_object();
  // The refusal comes before any request, so the count stays at 1, and the extra argument is
  // ignored.
  EXPECT_EQ(result, *core::parse_json(R"({"ok": false, "error": "远程 API 必须使用 HTTPS"})"));
  EXPECT_EQ(requests, 1);
  // The server is stopped before the join, so the listening thread can return.
  fake.stop();
  serving.join();
}

}  // namespace
}  // namespace quillmoor::bridge
