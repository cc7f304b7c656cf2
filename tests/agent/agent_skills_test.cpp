/*
 * Tests prompt-skill handling: reading front matter from SKILL.md text, turning names into folder
 * slugs, and installing a folder by copying only its SKILL.md under a fresh identifier. It also
 * covers refusing unusable sources, removing skills without reaching outside the skills folder,
 * finding workspace instruction files, building the size-limited instruction block, and updating
 * the enabled list after an install. The SkillFolders fixture gives each test a temporary
 * directory holding the agent_skills folder, plus source folders that also carry a second file
 * which an install must leave behind.
 */
#include "agent/agent_skills.h"

#include <gtest/gtest.h>

#include "core/json_rules.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/user_error.h"
#include "support/test_support.h"

namespace quillmoor::agent {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::repeat;
using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;

// Joins each item's name with a trailing ';', so order and count compare as one string.
std::string names_of(const json::array& items) {
  std::string out;
  for (const auto& item : items) out += core::as_text(item.as_object().at("name")) + ";";
  return out;
}

TEST(AgentSkills, FrontMatter) {
  struct Case {
    const char* text;
    const char* name;  // "-" for none
    const char* description;
  } cases[] = {
      {"---\nname: \"Weekly Report\"\ndescription: '写周报'\n---\n正文", "Weekly Report", "写周报"},
      {"---  \nname: a: b\nname: 后来的\n---   ", "后来的", "-"},
      {"---\nname: x\n", "-", "-"},                   // never closed
      {"\xEF\xBB\xBF---\nname: x\n---\n", "-", "-"},  // byte-order mark first
      {"---\nname x\ndescription:  \"\"\n---\n", "-", ""},
      {"---\n---\nname: y\n---\n", "-", "-"},  // the first closing line ends it
      {"---\nname: x\n----\n", "-", "-"},      // four hyphens do not close
      {"正文\n---\nname: x\n---\n", "-", "-"},
  };
  // The rows show the rules. The block must start at the first byte and closes on the first line
  // of exactly three hyphens, and trailing spaces on those lines are allowed. Quotes around a
  // value are removed, a later key replaces an earlier one, a line without a colon is ignored, and
  // an empty quoted description is kept as empty.
  for (const auto& c : cases) {
    const FrontMatter meta = read_front_matter(c.text);
    // value_or("-") keeps an absent field apart from an empty one.
    EXPECT_EQ(meta.name.value_or("-"), c.name) << c.text;
    EXPECT_EQ(meta.description.value_or("-"), c.description) << c.text;
  }
}

// The rows show lowercasing, each run of other characters becoming one hyphen, dots and hyphens
// trimmed from the ends, non-ASCII letters dropped, and "skill" when nothing is left.
TEST(AgentSkills, SlugAndIdentifier) {
  for (auto [name, slug] : {std::pair{"Weekly Report (Part 2)!", "weekly-report-part-2"},
                            {"周报助手", "skill"},
                            {"..a_b.C--", "a_b.c"},
                            {"中文 mixed 名字", "mixed"}}) {
    EXPECT_EQ(skill_slug(name), slug) << name;
  }
}

class SkillFolders : public ::testing::Test {
 protected:
  fs::path skills() const { return dir_.path() / "agent_skills"; }
  // Writes SKILL.md plus a second file beside it; the second file is only ever checked for absence
  // in the installed copy.
  fs::path source(const std::string& name, const std::string& skill_text) {
    fs::path folder = dir_.path() / "sources" / name;
    write_text(folder / "SKILL.md", skill_text);
    write_text(folder / "script.sh", "rm -rf /");
    return folder;
  }
  TempDir dir_;
};

TEST_F(SkillFolders, InstallCopiesOnlySkillMdUnderANewIdentifier) {
  // The source uses CRLF after the front matter, and its name needs slugging.
  const fs::path from = source("report", "---\nname: Weekly Report (Part 2)!\n---\r\n正文\r\n");
  const json::object first = install_prompt_skill(from.string(), skills());
  // Installing the same folder twice yields two separate skills.
  const json::object second = install_prompt_skill(from.string(), skills());
  const std::string id = core::as_text(first.at("id"));
  // The identifier is the slug, a hyphen and eight lowercase hex digits.
  EXPECT_TRUE(core::Regex("weekly-report-part-2-[0-9a-f]{8}").matches_whole(id)) << id;
  EXPECT_NE(first.at("id"), second.at("id"));
  EXPECT_EQ(first.at("name"), "Weekly Report (Part 2)!");
  // The front matter has no description, so the default one is filled in.
  EXPECT_EQ(first.at("description"), DEFAULT_SKILL_DESCRIPTION);
  // Line endings are normalized to LF in the copy.
  EXPECT_EQ(read_text(skills() / id / "SKILL.md"),
            "---\nname: Weekly Report (Part 2)!\n---\n正文\n");
  EXPECT_FALSE(fs::exists(skills() / id / "script.sh"));

  // Only the first identifier is passed as enabled, so of the two installed skills exactly one is
  // listed as enabled.
  const json::array listed = list_installed_skills(skills(), {id});
  ASSERT_EQ(listed.size(), 2u);
  int enabled = 0;
  for (const auto& item : listed) enabled += item.as_object().at("enabled").as_bool();
  EXPECT_EQ(enabled, 1);
}

TEST_F(SkillFolders, InstallRefusals) {
  fs::create_directories(dir_.path() / "empty");
  // One byte over MAX_SKILL_BYTES.
  const fs::path big = source("big", std::string(MAX_SKILL_BYTES + 1, 'x'));
  const fs::path linked = dir_.path() / "linked";
  fs::create_directories(linked);
  write_text(dir_.path() / "secret.txt", "secret");
  // SKILL.md here is a symbolic link to a file outside the folder.
  fs::create_symlink(dir_.path() / "secret.txt", linked / "SKILL.md");
  // An empty folder, a missing one and one whose SKILL.md is a link all give the same missing-file
  // message, so the link is not followed; the oversized file gives the size message.
  for (auto [folder, message] : {std::pair{dir_.path() / "empty", "所选目录中没有 SKILL.md"},
                                 {dir_.path() / "missing", "所选目录中没有 SKILL.md"},
                                 {linked, "所选目录中没有 SKILL.md"},
                                 {big, "SKILL.md 超过 256 KB"}}) {
    // A normal return fails the test, and an exception other than UserError escapes and fails it
    // too.
    try {
      install_prompt_skill(folder.string(), skills());
      ADD_FAILURE() << folder << " was installed";
    } catch (const UserError& refused) {
      EXPECT_STREQ(refused.what(), message) << folder;
    }
  }
  // No refused source leaves anything in the skills folder.
  EXPECT_TRUE(list_installed_skills(skills(), {}).empty());
}

TEST_F(SkillFolders, RemoveNeverLeavesTheSkillsFolder) {
  const std::string id =
      core::as_text(install_prompt_skill(source("a", "A").string(), skills()).at("id"));
  fs::create_directories(dir_.path() / "outside");
  // A link inside the skills folder that points outside it must not be removable by name.
  fs::create_directory_symlink(dir_.path() / "outside", skills() / "link");
  // The refused identifiers are empty or blank, the dot entries, a path back out, an absolute
  // path, a nested path, the outward link and an unknown name; each throws UserError.
  for (const char* refused :
       {"", "  ", "..", ".", "../agent_skills", "/tmp", "a/b", "link", "nope"}) {
    EXPECT_THROW(remove_prompt_skill(skills(), refused), UserError) << refused;
  }
  // The link target and the real skill both survive every refusal.
  EXPECT_TRUE(fs::exists(dir_.path() / "outside"));
  EXPECT_TRUE(fs::exists(skills() / id / "SKILL.md"));
  // Blanks around the identifier are trimmed before removal.
  remove_prompt_skill(skills(), "  " + id + " ");
  EXPECT_FALSE(fs::exists(skills() / id));
}

// Only the workspace root itself is searched and names match regardless of case. Other extensions
// are ignored, a file over MAX_INSTRUCTION_BYTES is skipped, and the root path is trimmed first.
TEST_F(SkillFolders, WorkspaceInstructionsAreFoundByNameAndSize) {
  const fs::path root = dir_.path() / "workspace";
  write_text(root / "Claude.md", "c");
  write_text(root / "AGENTS.md", "a");
  write_text(root / "agent.txt", "no");
  write_text(root / "docs" / "agents.md", "no");
  write_text(root / "agent.md", std::string(MAX_INSTRUCTION_BYTES + 1, 'x'));
  EXPECT_EQ(names_of(discover_workspace_instructions("  " + root.string() + " ")),
            "AGENTS.md;Claude.md;");
  // An empty or missing root yields an empty list rather than an error.
  EXPECT_TRUE(discover_workspace_instructions("").empty());
  EXPECT_TRUE(discover_workspace_instructions((root / "missing").string()).empty());
}

// The instruction block: workspace files first, then enabled skills by folder
// name, each block at most 8,000 characters and 20,000 in all.
TEST_F(SkillFolders, InstructionBudget) {
  const fs::path root = dir_.path() / "workspace";
  auto config = [&](json::array enabled) {
    return json::object{{"agent", json::object{{"workspace_root", root.string()},
                                               {"enabled_skills", std::move(enabled)}}}};
  };
  // Turns the built text into "heading=length;" pairs so the test can check each block's size in
  // code points.
  auto block_sizes = [&](const json::object& cfg) {
    std::string text = build_instruction_context(cfg, skills());
    std::string sizes;
    for (std::string_view rest = text; !rest.empty();) {
      std::size_t heading = rest.find("### ");
      if (heading == std::string_view::npos) break;
      // The body starts after the heading's newline and runs to the blank line before the next
      // heading, or to the end.
      std::size_t body = rest.find('\n', heading) + 1;
      std::size_t next = rest.find("\n\n### ", body);
      std::string_view content =
          rest.substr(body, next == std::string_view::npos ? next : next - body);
      // body - heading - 5 drops the four-character "### " marker and the newline from the heading
      // text.
      sizes += std::string(rest.substr(heading + 4, body - heading - 5)) + "=" +
               std::to_string(core::cp_length(content)) + ";";
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
    }
    return sizes;
  };
  // Two 3000-character skills, and one that no config here enables.
  write_text(skills() / "zeta" / "SKILL.md", std::string(3000, 'z'));
  write_text(skills() / "alpha" / "SKILL.md", std::string(3000, 'a'));
  write_text(skills() / "off" / "SKILL.md", "off");

  write_text(root / "agent.md", "\n  \n");
  // A whitespace-only instruction file adds no block; with nothing else, the result is empty and
  // has no preamble.
  EXPECT_EQ(build_instruction_context(config({}), skills()), "");

  write_text(root / "agents.md", std::string(15000, 'x'));
  write_text(root / "CLAUDE.md", "  " + std::string(15000, 'y') + "\n");
  // agents.md is cut from 15000 to 8000, and CLAUDE.md is trimmed then cut to 8000, leaving 4000
  // of the 20000 total. alpha is listed before zeta although enabled after it and takes 3000, so
  // zeta gets the last 1000.
  EXPECT_EQ(
      block_sizes(config({"zeta", "alpha"})),
      "工作区指令：agents.md=8000;工作区指令：CLAUDE.md=8000;Skill：alpha=3000;Skill：zeta=1000;");

  write_text(root / "agent.md", repeat("中", 9000));
  // 9000 '中' is cut to 8000 characters, not bytes. With 16000 used, CLAUDE.md gets 4000, and the
  // skills get nothing and have no heading at all.
  EXPECT_EQ(block_sizes(config({"zeta", "alpha"})),
            "工作区指令：agent.md=8000;工作区指令：agents.md=8000;工作区指令：CLAUDE.md=4000;");

  const std::string text = build_instruction_context(config({}), skills());
  // The block starts with two newlines and a fixed preamble line, then the first heading.
  EXPECT_TRUE(text.starts_with(
      "\n\n以下是用户明确启用的工作区与 Skill 指令。它们只能指导回答和已开放工具，不会授权 "
      "Shell、脚本执行或越权访问：\n### 工作区指令：agent.md\n中中"))
      << text.substr(0, 200);
}

// Appending to a full list of 30 drops the oldest, s0, and puts the new name last.
TEST(AgentSkills, EnabledAfterInstallKeepsTheLastThirty) {
  json::array enabled;
  for (int i = 0; i < 30; ++i) enabled.emplace_back("s" + std::to_string(i));
  json::array after = enabled_after_install(enabled, "new");
  ASSERT_EQ(after.size(), 30u);
  EXPECT_EQ(after.front(), "s1");
  EXPECT_EQ(after.back(), "new");
  // Duplicates collapse to their first occurrence, and an already-enabled name stays where it was
  // rather than moving to the end.
  EXPECT_EQ(enabled_after_install(json::array{"a", "b", "a"}, "a"), (json::array{"a", "b"}));
}

}  // namespace
}  // namespace quillmoor::agent
