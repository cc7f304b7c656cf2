// The skill calls: a folder chosen in the dialog becomes an enabled skill, and
// the enabled list in agent_config.toml follows every change.
#include <gtest/gtest.h>

#include "agent/agent_config.h"
#include "core/json_rules.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::write_text;

// SetUp starts the windowed bridge, so every test begins with a bound window. The helpers build a
// skill folder, read the enabled list back from disk, and install a skill through the dialog.
class AgentSkillCallsTest : public WindowedBridgeTest {
 protected:
  void SetUp() override {
    WindowedBridgeTest::SetUp();
    start();
  }
  fs::path skill_source(const std::string& name) {
    fs::path folder = root() / "sources" / name;
    // The front matter names the skill after its folder, which is the name install() later matches
    // to find the new id.
    write_text(folder / "SKILL.md", "---\nname: " + name + "\n---\n" + name + " 的说明");
    return folder;
  }
  // The enabled identifiers as the file says.
  json::array enabled_in_file() {
    agent::AgentConfigStore store(locations_.agent_config_file);
    // Reads through AgentConfigStore rather than the bridge, so the assertions check what was
    // persisted.
    return store.load().at("agent").as_object().at("enabled_skills").as_array();
  }
  std::string install(const std::string& name) {
    answer_dialog(skill_source(name));
    json::object state = state_call("install_agent_skill");
    EXPECT_EQ(state.at("ok"), true) << state;
    // The id is looked up by name because the install call answers the whole item list, not just
    // the new skill.
    for (const auto& item : state.at("items").as_array()) {
      if (item.as_object().at("name") == json::value(name))
        return core::as_text(item.as_object().at("id"));
    }
    ADD_FAILURE() << name << " not listed";
    return "";
  }
};

TEST_F(AgentSkillCallsTest, InstallEnableDisableRemove) {
  // A null dialog answer is a cancelled choice: the call still succeeds and answers empty lists.
  answer_dialog(nullptr);
  EXPECT_EQ(
      state_call("install_agent_skill"),
      (json::object{
          {"ok", true}, {"items", json::array()}, {"workspace_instructions", json::array()}}));

  const std::string a = install("alpha");
  const std::string b = install("beta");
  EXPECT_EQ(enabled_in_file(), (json::array{json::string(a), json::string(b)}));

  // Here "enabled" is 0, and further down it is "yes". The file shows that 0 disables and the
  // non-empty string enables.
  json::object state =
      state_call("set_agent_skill_enabled", {json::object{{"skill_id", a}, {"enabled", 0}}});
  EXPECT_EQ(enabled_in_file(), (json::array{json::string(b)}));
  EXPECT_EQ(state.at("items").as_array()[0].as_object().at("enabled"), false);
  state_call("set_agent_skill_enabled", {json::object{{"skill_id", a}, {"enabled", "yes"}}});
  // Re-enabling appends a after b, so the file keeps the order in which skills were enabled: [b],
  // then [b, a].
  EXPECT_EQ(enabled_in_file(), (json::array{json::string(b), json::string(a)}));

  EXPECT_EQ(state_call("set_agent_skill_enabled",
                       {json::object{{"skill_id", "nope"}, {"enabled", true}}}),
            (json::object{{"ok", false}, {"error", "Skill 不存在"}}));
  // ".." as an id gets the same missing-skill message as an unknown id.
  EXPECT_EQ(state_call("remove_agent_skill", {".."}),
            (json::object{{"ok", false}, {"error", "Skill 不存在"}}));

  state = state_call("remove_agent_skill", {json::string(b)});
  EXPECT_EQ(state.at("items").as_array().size(), 1u);
  EXPECT_EQ(enabled_in_file(), (json::array{json::string(a)}));
  // Removal deletes the installed folder under agent_skills_dir as well as dropping the id from
  // the enabled list.
  EXPECT_FALSE(fs::exists(locations_.agent_skills_dir / b));
}

TEST_F(AgentSkillCallsTest, InstallFailuresAnswerTheMessage) {
  fs::create_directories(root() / "empty");
  // A chosen folder without SKILL.md is refused with a message instead of installing anything.
  answer_dialog(root() / "empty");
  EXPECT_EQ(state_call("install_agent_skill"),
            (json::object{{"ok", false}, {"error", "所选目录中没有 SKILL.md"}}));

  // With the window unbound, install fails with the not-ready message.
  api_->bind_window(nullptr);
  EXPECT_EQ(state_call("install_agent_skill"),
            (json::object{{"ok", false}, {"error", "窗口尚未就绪"}}));
}

TEST_F(AgentSkillCallsTest, StateListsWorkspaceInstructions) {
  write_text(root() / "ws" / "AGENTS.md", "规则");
  // Only after workspace_root points at the folder holding AGENTS.md does that file appear under
  // workspace_instructions.
  state_call("update_agent_config",
             {json::object{{"agent", json::object{{"workspace_root", (root() / "ws").string()}}}}});
  json::array found = state_call("get_agent_skill_state").at("workspace_instructions").as_array();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].as_object().at("name"), "AGENTS.md");
}

}  // namespace
}  // namespace quillmoor::bridge
