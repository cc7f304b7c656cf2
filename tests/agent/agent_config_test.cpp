/*
 * Exercises the agent configuration path from TOML text to a normalized object and back. load_text
 * parses and normalizes, serialize_agent_config writes the file form, and AgentConfigStore keeps
 * that form on disk. The tests pin the exact default file and show how unknown, mistyped or
 * out-of-range values are dropped, fall back or clamp. They also check how lists and long strings
 * are cut and trimmed, that escaped strings survive a write and read, and that the store creates
 * missing files, sets broken ones aside and leaves readable hand edits as written.
 */
#include "agent/agent_config.h"

#include <gtest/gtest.h>

#include "core/json_rules.h"
#include "core/regex.h"
#include "core/text.h"
#include "support/test_support.h"

namespace quillmoor::agent {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;
namespace fs = std::filesystem;

// A parse failure is recorded as a test failure but still normalizes null, so the test goes on
// against defaults instead of dereferencing an empty result.
json::object load_text(const std::string& toml) {
  auto parsed = parse_agent_toml(toml);
  EXPECT_TRUE(parsed.has_value()) << toml;
  return normalize_agent_config(parsed.value_or(nullptr));
}

// Reads one key from one section of a normalized config; tests only ask for keys that the default
// file has.
const json::value& at(const json::object& config, const char* section, const char* key) {
  return config.at(section).as_object().at(key);
}

TEST(AgentConfig, DefaultFileLineByLine) {
  // Compared as one whole string, so key order, section order, blank lines and number formats such
  // as 0.3 are all part of what is checked; no key field appears in the file.
  EXPECT_EQ(serialize_agent_config(default_agent_config()),
            "# Quillmoor记事本 AI Agent 配置\n"
            "# API Key 使用本机密钥单独加密保存，不会写入此文件。\n"
            "\n"
            "profile = \"user\"\n"
            "\n"
            "[model]\n"
            "provider = \"openai\"\n"
            "base_url = \"https://api.openai.com/v1\"\n"
            "model = \"gpt-4.1-mini\"\n"
            "temperature = 0.3\n"
            "reasoning_effort = \"default\"\n"
            "\n"
            "[agent]\n"
            "approval_policy = \"always\"\n"
            "permission_mode = \"work_write\"\n"
            "enable_actions = true\n"
            "workspace_root = \"\"\n"
            "enable_web_tools = false\n"
            "enabled_skills = []\n"
            "max_context_items = 40\n"
            "context_char_budget = 16000\n"
            "custom_instructions = \"\"\n"
            "\n"
            "[context]\n"
            "include_tasks = true\n"
            "include_records = true\n"
            "include_projects = true\n"
            "include_focus = true\n"
            "include_agent_memories = true\n");
}

TEST(AgentConfig, ForeignValuesFallBackOrClamp) {
  json::object c = load_text(R"(profile = "admin"
extra = 1
[model]
provider = "OpenAI"
)");
  // A profile value the normalizer does not accept reverts to the default rather than being kept.
  EXPECT_EQ(c.at("profile"), "user");
  EXPECT_FALSE(c.contains("extra"));
  // With the unknown key gone and the mixed-case provider read as its lowercase name, nothing
  // differs from the defaults, so the whole object must match them.
  EXPECT_EQ(c, [] {
    json::object want = default_agent_config();
    return want;
  }());

  c = load_text(R"([agent]
permission_mode = "full_access"
approval_policy = "always"
enable_actions = 1
enable_web_tools = "true"
max_context_items = 12.9
context_char_budget = 1000
[model]
provider = "DeepSeek"
base_url = "   "
temperature = 1
)");
  // With permission_mode full_access, an approval_policy of "always" comes back as "trusted".
  EXPECT_EQ(at(c, "agent", "approval_policy"), "trusted");
  // The integer 1 counts as true here, while the string "true" on the next line is not accepted as
  // a boolean and leaves the default false.
  EXPECT_EQ(at(c, "agent", "enable_actions"), true);
  EXPECT_EQ(at(c, "agent", "enable_web_tools"), false);
  // 12.9 is truncated toward zero, not rounded to 13.
  EXPECT_EQ(at(c, "agent", "max_context_items"), 12);
  // 1000 lies below the allowed floor and is raised to 4000.
  EXPECT_EQ(at(c, "agent", "context_char_budget"), 4000);
  EXPECT_EQ(at(c, "model", "provider"), "deepseek");
  EXPECT_EQ(at(c, "model", "base_url"), "");
  // No model was given, so the model default follows the chosen provider instead of coming from
  // the general default file.
  EXPECT_EQ(at(c, "model", "model"), "deepseek-chat");
  // The integer temperature 1 is written with a decimal point, so the file keeps it a float.
  EXPECT_NE(serialize_agent_config(c).find("temperature = 1.0\n"), std::string::npos);
  EXPECT_NE(serialize_agent_config(c).find("approval_policy = \"trusted\"\n"), std::string::npos);
}

// Each row pairs a stored value with the count normalization yields. 3 rises to the floor of 5 and
// 250 falls to the cap of 100. 12.9 truncates and " 12 " trims to 12. true acts as 1 and is raised
// to 5. "12.5" is not integer text and null is absent, so both take the default 40.
TEST(AgentConfig, IntegerAndNumberRules) {
  struct Case {
    json::value stored;
    std::int64_t items;
  };
  for (const Case& c : {Case{3, 5}, Case{250, 100}, Case{12.9, 12}, Case{" 12 ", 12}, Case{true, 5},
                        Case{"12.5", 40}, Case{nullptr, 40}}) {
    json::object config{{"agent", json::object{{"max_context_items", c.stored}}}};
    EXPECT_EQ(at(normalize_agent_config(config), "agent", "max_context_items"), c.items)
        << c.stored;
  }
  // Temperature clamps to 0..2 (3 gives 2.0, -1 gives 0.0), numeric text parses, other text takes
  // the default 0.3, and true reads as 1.0.
  for (auto [stored, want] : {std::pair<json::value, double>{3, 2.0},
                              {-1, 0.0},
                              {"0.7", 0.7},
                              {"warm", 0.3},
                              {true, 1.0}}) {
    json::object config{{"model", json::object{{"temperature", stored}}}};
    EXPECT_EQ(at(normalize_agent_config(config), "model", "temperature"), want) << stored;
  }
  json::object approval{{"agent", json::object{{"approval_policy", "Trusted"}}}};
  // "Trusted" under the default permission mode is not kept and comes back as the default
  // "always".
  EXPECT_EQ(at(normalize_agent_config(approval), "agent", "approval_policy"), "always");
}

// 35 names go in. The blank at index 3 and the number at index 4 are dropped, and the
// 150-character name at index 5 is cut to 120. The 33 survivors are then cut to the first 28:
// 0..2, the cut name, then 6..29.
TEST(AgentConfig, SkillListAndTextLimits) {
  json::array skills;
  for (int i = 0; i < 35; ++i) skills.emplace_back("skill-" + std::to_string(i));
  skills[3] = "   ";
  skills[4] = 42;
  skills[5] = std::string(150, 'x');
  json::object config{{"agent", json::object{{"enabled_skills", skills},
                                             {"custom_instructions", "  " + std::string(5000, 'a')},
                                             {"workspace_root", " /tmp/ws "}}}};
  json::object c = normalize_agent_config(config);
  const json::array& kept = at(c, "agent", "enabled_skills").as_array();
  EXPECT_EQ(kept.size(), 28u);
  EXPECT_EQ(kept[3], std::string(120, 'x').c_str());
  EXPECT_EQ(kept.back(), "skill-29");
  // Leading blanks are trimmed before the cut, so the result is exactly 4000 code points of 'a'.
  EXPECT_EQ(core::cp_length(core::as_text(at(c, "agent", "custom_instructions"))), 4000u);
  // Blanks on both sides of the path are trimmed.
  EXPECT_EQ(at(c, "agent", "workspace_root"), "/tmp/ws");
}

TEST(AgentConfig, StringsRoundTripThroughTheFile) {
  // Holds a quote, a backslash, tab, newline, carriage return, two control characters and
  // non-ASCII letters, each of which the writer must escape or keep so the reader gets it back.
  std::string awkward = "引号\" 反斜杠\\ tab\t nl\n cr\r bell\x07 del\x7f é";
  json::object config = default_agent_config();
  config["agent"].as_object()["custom_instructions"] = awkward;
  config["agent"].as_object()["enabled_skills"] = json::array{"a\"b", "c"};
  std::string text = serialize_agent_config(config);
  EXPECT_NE(
      text.find(
          R"(custom_instructions = "引号\" 反斜杠\\ tab\t nl\n cr\r bell\u0007 del\u007f é")"),
      std::string::npos);
  EXPECT_NE(text.find(R"(enabled_skills = ["a\"b", "c"])"), std::string::npos);
  // Reading the written file must give the same object as normalizing the input directly.
  EXPECT_EQ(load_text(text), normalize_agent_config(config));
}

TEST(AgentConfigStore, CreatesRepairsAndKeepsHandEdits) {
  TempDir tmp;
  fs::path path = tmp.path() / "data" / "agent_config.toml";
  // The data folder does not exist yet; the first load creates it along with a default file.
  AgentConfigStore store(path);
  EXPECT_EQ(store.load(), default_agent_config());
  EXPECT_EQ(read_text(path), serialize_agent_config(default_agent_config()));

  // A hand edit with a foreign value loads normalised but is not rewritten.
  std::string edited = "[agent]\nmax_context_items = 3\n";
  write_text(path, edited);
  // 3 is clamped to 5 in memory while the file keeps the hand-written 3.
  EXPECT_EQ(at(store.load(), "agent", "max_context_items"), 5);
  EXPECT_EQ(read_text(path), edited);

  // The three inputs are an unclosed table header, a byte-order mark before the first key, and an
  // invalid UTF-8 byte in a string. Each loads as defaults, the file is rewritten with them, and
  // the bad text is moved aside.
  for (const std::string broken :
       {"[agent\n", "\xEF\xBB\xBFprofile = \"user\"\n", "a = \"\xff\"\n"}) {
    write_text(path, broken);
    EXPECT_EQ(store.load(), default_agent_config());
    EXPECT_EQ(read_text(path), serialize_agent_config(default_agent_config()));
    // Aside files from earlier iterations stay in the folder and directory order is unspecified,
    // so only the name pattern of whichever one is found first is checked.
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("agent_config.broken-")) aside.push_back(name);
    }
    ASSERT_FALSE(aside.empty());
    // Aside names carry eight digits, a dash and six digits between the fixed prefix and the .toml
    // suffix.
    EXPECT_TRUE(core::Regex(R"(agent_config\.broken-\d{8}-\d{6}\.toml)").matches_whole(aside[0]));
  }
  // No agent_config.tmp file may be left behind after any of the loads.
  EXPECT_FALSE(fs::exists(tmp.path() / "data" / "agent_config.tmp"));
}

TEST(AgentConfigStore, SaveAnswersWhatTheFileReadsBackAs) {
  TempDir tmp;
  AgentConfigStore store(tmp.path() / "agent_config.toml");
  // Blanks trim to empty, and empty takes the default when the file is read; a cut
  // that ends on a blank is trimmed once more on the way into the file.
  json::object saved = store.save(json::object{
      {"model", json::object{{"provider", "ollama"}, {"base_url", "  "}, {"model", "\t"}}},
      {"agent", json::object{{"workspace_root", std::string(999, 'w') + " /tail"},
                             {"custom_instructions", std::string(3999, 'c') + "\n more"}}}});
  // save returns exactly what a fresh load of the written file produces.
  EXPECT_EQ(saved, store.load());
  // The blank base URL trims to empty and then takes the selected provider's default address.
  EXPECT_EQ(at(saved, "model", "base_url"), "http://127.0.0.1:11434");
  // The tab-only model trims to empty too; its replacement is compared with what load gives rather
  // than with a literal.
  EXPECT_EQ(at(saved, "model", "model"), store.load()["model"].as_object().at("model"));
  // 999 'w', a space and "/tail" cut to 1000 characters ends in that space, which a second trim
  // removes, leaving the 999 'w'.
  EXPECT_EQ(at(saved, "agent", "workspace_root"), std::string(999, 'w').c_str());
  // Saving the saved object again changes nothing.
  EXPECT_EQ(store.save(saved), saved);
}

}  // namespace
}  // namespace quillmoor::agent
