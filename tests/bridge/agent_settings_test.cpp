#include <gtest/gtest.h>

#include "agent/agent_config.h"
#include "bridge/dispatch.h"
#include "bridge_fixture.h"
#include "core/json_rules.h"
#include "shell/scripted_window.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

class AgentSettingsTest : public BridgeTest {
 protected:
  json::object call(const std::string& name, json::array args = {}) {
    return dispatch(*api_, name, args).as_object();
  }
  std::unique_ptr<DesktopApi> api_;
};

TEST_F(AgentSettingsTest, TheFileIsMasterForTheModelAtStart) {
  write_text(locations_.agent_config_file,
             "[model]\nprovider = \"Ollama\"\nmodel = \"qwen3:14b\"\ntemperature = 0.9\n");
  api_ = start_with(json::object{
      {"ai_config", json::object{{"provider", "openai"}, {"api_key_ciphertext", "c2VjcmV0"}}}});
  EXPECT_EQ(call("get_ai_settings"),
            *core::parse_json(R"({"provider": "ollama", "base_url": "http://127.0.0.1:11434",
                "model": "qwen3:14b", "temperature": 0.9, "api_key_configured": true})"));
  // Copied in memory only: the next save writes it.
  EXPECT_EQ(saved_document()["ai_config"].as_object().at("provider"), "openai");
  call("save_memo", {"x"});
  json::object ai = saved_document()["ai_config"].as_object();
  EXPECT_EQ(ai["provider"], "ollama");
  EXPECT_EQ(ai["api_key_ciphertext"], "c2VjcmV0");
}

TEST_F(AgentSettingsTest, ConfigurationViewAndFirstStartFile) {
  api_ = start_with({});
  json::object view = call("get_agent_config");
  EXPECT_EQ(read_text(locations_.agent_config_file),
            agent::serialize_agent_config(agent::default_agent_config()));
  EXPECT_EQ(view["api_key_configured"], false);
  EXPECT_EQ(view["config_path"], locations_.agent_config_file.c_str());
  view.erase("api_key_configured");
  view.erase("config_path");
  EXPECT_EQ(view, agent::default_agent_config());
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
    write_text(locations_.agent_config_file, c.file);
    json::object diagnosis = call("diagnose_agent_config");
    json::array want;
    for (const auto& issue : c.issues) want.emplace_back(issue);
    EXPECT_EQ(diagnosis["issues"], want) << c.file;
    EXPECT_EQ(diagnosis["ok"], c.issues.empty()) << c.file;
    EXPECT_EQ(diagnosis["config_path"], locations_.agent_config_file.c_str());
    EXPECT_EQ(diagnosis["provider"], call("get_ai_settings")["provider"]);
  }
}

TEST_F(AgentSettingsTest, DiagnosisReportsAWriteFailureAsItsOnlyIssue) {
  api_ = start_with({});
  // A broken file must be replaced, and a folder in the way of the temporary file
  // makes that write fail.
  write_text(locations_.agent_config_file, "[broken");
  fs::create_directories(locations_.user_data_root / "agent_config.tmp" / "x");
  json::object diagnosis = call("diagnose_agent_config");
  EXPECT_EQ(diagnosis["ok"], false);
  ASSERT_EQ(diagnosis["issues"].as_array().size(), 1u);
  EXPECT_FALSE(diagnosis.contains("provider"));
}

TEST_F(AgentSettingsTest, OpenAgentConfigRewritesTheFileAndAsksTheDesktop) {
  api_ = start_with({});
  fs::remove(locations_.agent_config_file);
  EXPECT_EQ(dispatch(*api_, "open_agent_config", {}), false);  // no window yet
  EXPECT_TRUE(fs::exists(locations_.agent_config_file));

  auto window = std::make_shared<shell::ScriptedWindow>(1280, 800);
  api_->bind_window(window);
  write_text(locations_.agent_config_file, "[agent]\nmax_context_items = 1\n");
  EXPECT_EQ(dispatch(*api_, "open_agent_config", {}), true);
  EXPECT_EQ(window->state()["opened"], json::array{locations_.agent_config_file.c_str()});
  // The in-memory configuration wins over an edit made while running.
  EXPECT_EQ(read_text(locations_.agent_config_file),
            agent::serialize_agent_config(agent::default_agent_config()));
}

}  // namespace
}  // namespace quillmoor::bridge
