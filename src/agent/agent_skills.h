// Prompt skills and workspace instructions: Markdown files that extend the
// assistant's system prompt and are never run. A skill is a folder of our own
// under agent_skills/ holding one SKILL.md; instruction files (agent.md,
// agents.md, claude.md in any case) sit directly in the workspace folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillmoor::agent {

namespace fs = std::filesystem;

inline constexpr std::string_view INSTRUCTION_FILENAMES[] = {"agent.md", "agents.md", "claude.md"};
inline constexpr std::uintmax_t MAX_INSTRUCTION_BYTES = 131072;
inline constexpr std::uintmax_t MAX_SKILL_BYTES = 262144;
inline constexpr std::size_t INSTRUCTION_BUDGET = 20000;
inline constexpr std::size_t INSTRUCTION_BLOCK_LIMIT = 8000;
inline constexpr std::size_t ENABLED_SKILLS_KEPT = 30;
inline constexpr const char* DEFAULT_SKILL_DESCRIPTION = "本地提示词 Skill";

struct FrontMatter {
  std::optional<std::string> name;
  std::optional<std::string> description;
};

// The name and description of a SKILL.md front matter block: "---" lines
// around "key: value" lines; values lose their surrounding quotation marks.
FrontMatter read_front_matter(std::string_view text);

// Bytes as UTF-8 text the way skills are read: invalid bytes become U+FFFD,
// CR LF and lone CR become LF.
std::string instruction_text(std::string_view bytes);
// A file read that way; nothing when it cannot be read.
std::optional<std::string> read_instruction_text(const fs::path& path);

// The identifier's first part: runs of characters other than ASCII letters,
// digits, ".", "_" and "-" become one "-", the ends lose "-", "." and "_", and
// the rest is lower-cased; "skill" when nothing is left.
std::string skill_slug(std::string_view name);

// {name, path} of each instruction file directly in the workspace folder (at
// most MAX_INSTRUCTION_BYTES), sorted by lower-cased name.
json::array discover_workspace_instructions(std::string_view workspace_root);

// {id, name, description, enabled, path} of each installed skill, sorted by
// lower-cased folder name. A folder or SKILL.md that is a symbolic link is no
// skill: everything under agent_skills/ is our own copy.
json::array list_installed_skills(const fs::path& skills_dir,
                                  const std::vector<std::string>& enabled);

// Copies the SKILL.md of `source` (only that file) into a new folder
// "{slug}-{8 hex}" of `skills_dir`; answers {id, name, description}. Refuses a
// folder without a SKILL.md that is a regular file (a link counts as none) and
// one larger than MAX_SKILL_BYTES, with the page's message.
json::object install_prompt_skill(std::string_view source, const fs::path& skills_dir);

// Deletes the skill folder `id`: only a real folder directly in `skills_dir`
// ("Skill 不存在" for anything else, links included).
void remove_prompt_skill(const fs::path& skills_dir, std::string_view id);

// The instruction block for the system prompt: the workspace instruction files,
// then the enabled skills, each cut to INSTRUCTION_BLOCK_LIMIT characters, all
// within INSTRUCTION_BUDGET characters; "" when there is nothing to add.
std::string build_instruction_context(const json::value& agent_config, const fs::path& skills_dir);

// `enabled` with `id` appended: later copies of an identifier dropped, the last
// ENABLED_SKILLS_KEPT kept.
json::array enabled_after_install(const json::array& enabled, std::string_view id);

}  // namespace quillmoor::agent
