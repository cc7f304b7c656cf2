/*
 * Builds the instruction text the assistant receives from workspace files and enabled prompt
 * skills, and installs and removes those skills. Each skill is a folder in skills_dir holding a
 * SKILL.md whose optional front matter gives its name and description; list_installed_skills reads
 * these and marks which ids are enabled. build_instruction_context adds workspace instruction
 * files first, then enabled skills, all under one shared character budget, each read through
 * instruction_text so line endings become "\n". install_prompt_skill copies a chosen SKILL.md
 * under a fresh id, and enabled_after_install adds that id to the enabled list.
 */
#include "agent/agent_skills.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/files.h"
#include "core/json_rules.h"
#include "core/messages.h"
#include "core/scope_exit.h"
#include "core/text.h"
#include "core/user_error.h"
#include "core/uuid.h"
#include "platform/paths.h"

namespace quillmoor::agent {

namespace {

constexpr const char* kNoSkillFile = "所选目录中没有 SKILL.md";
constexpr const char* kSkillTooLarge = "SKILL.md 超过 256 KB";
constexpr const char* kNoSuchSkill = messages::NO_SUCH_SKILL;
constexpr const char* kSkillFile = "SKILL.md";
constexpr const char* kLeadIn =
    "以下是用户明确启用的工作区与 Skill 指令。它们只能指导回答和已开放工具，不会授权 "
    "Shell、脚本执行或越权访问：";

// Carriage return counts as blank, so a fence line still matches when text arrives with CRLF line
// ends.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

// Whether a line is "---" with nothing but white space after it.
bool is_fence(std::string_view line) {
  // "----" is not a fence, because everything after the first three dashes must be blank.
  if (!line.starts_with("---")) return false;
  line.remove_prefix(3);
  return std::all_of(line.begin(), line.end(), is_blank);
}

std::string without_quotes(std::string_view value) {
  // Quotes of either kind at each end are all stripped, matched or not: 'a" becomes a, and ""x""
  // becomes x.
  const auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!value.empty() && quote(value.front())) value.remove_prefix(1);
  while (!value.empty() && quote(value.back())) value.remove_suffix(1);
  return std::string(value);
}

// An empty value counts as absent, so "name:" with nothing after it falls back.
std::string or_default(const std::optional<std::string>& value, std::string_view fallback) {
  return value && !value->empty() ? *value : std::string(fallback);
}

std::string lower_name(const fs::path& path) {
  return core::unicode_lower(path.filename().string());
}

// The entries of a folder sorted by lower-cased name (the name itself breaks
// ties); none when it cannot be listed.
std::vector<fs::path> sorted_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  // An error part way through the listing discards what was already collected, so a folder is
  // listed whole or not at all.
  if (ec) return {};
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    std::string la = lower_name(a), lb = lower_name(b);
    // Names equal in lower case fall back to byte order, so "Agents.md" sorts before "agents.md"
    // and the order stays fixed.
    return la != lb ? la < lb : a.filename() < b.filename();
  });
  return entries;
}

bool is_real(const fs::path& path, fs::file_type type) {
  std::error_code ec;
  // symlink_status does not follow links, so a link never counts as the real type; a failed status
  // gives neither a directory nor a regular file.
  return fs::symlink_status(path, ec).type() == type;
}

// Adds one block within the remaining budget; false once the budget is spent.
bool add_block(std::vector<std::string>& blocks, std::size_t& remaining, std::string_view heading,
               const fs::path& file) {
  std::optional<std::string> text = read_instruction_text(file);
  // An unreadable or blank file is skipped but returns true, so the next file still gets its turn.
  if (!text) return true;
  const std::string trimmed = core::trimmed(*text);
  if (trimmed.empty()) return true;
  // Each block gets the smaller of INSTRUCTION_BLOCK_LIMIT and the budget left, and the heading
  // does not count against it: with 300 left, a longer file gives 300 characters and the budget
  // reaches zero.
  const std::string content = core::cp_cut(trimmed, std::min(INSTRUCTION_BLOCK_LIMIT, remaining));
  blocks.push_back(std::string(heading) + "\n" + content);
  // min keeps the unsigned count from wrapping below zero; once it reaches zero, both loops in
  // build_instruction_context stop.
  remaining -= std::min(remaining, core::cp_length(content));
  return remaining > 0;
}

std::vector<std::string> enabled_ids(const json::object& agent) {
  std::vector<std::string> ids;
  const json::value* stored = core::member(agent, "enabled_skills");
  if (stored == nullptr || !stored->is_array()) return ids;
  for (const json::value& id : stored->get_array()) {
    // Non-string entries are dropped; duplicates do no harm, since the list is only searched.
    if (id.is_string()) ids.emplace_back(id.get_string());
  }
  return ids;
}

}  // namespace

FrontMatter read_front_matter(std::string_view text) {
  FrontMatter found;
  // Front matter must start at the very first byte; any leading text or blank line means there is
  // none.
  if (!text.starts_with("---")) return found;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    // Lines are split on '\n' only, so a trailing newline leaves an empty last line.
    lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // lines[0] is checked again because "---x" starts with dashes but is no fence.
  if (lines.size() < 2 || !is_fence(lines[0])) return found;
  auto closing = std::find_if(lines.begin() + 1, lines.end(), is_fence);
  // Without a closing fence nothing is read, not even keys that looked complete.
  if (closing == lines.end()) return found;
  for (auto line = lines.begin() + 1; line != closing; ++line) {
    // Only the first colon splits, so "description: a: b" gives "a: b"; a repeated key overwrites
    // the earlier one.
    std::size_t colon = line->find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = core::trimmed(line->substr(0, colon));
    std::string value = without_quotes(core::trimmed(line->substr(colon + 1)));
    if (key == "name") found.name = std::move(value);
    if (key == "description") found.description = std::move(value);
  }
  return found;
}

std::optional<std::string> read_instruction_text(const fs::path& path) {
  std::optional<std::string> bytes = core::try_read_file(path);
  if (!bytes) return std::nullopt;
  return instruction_text(*bytes);
}

std::string instruction_text(std::string_view bytes) {
  // utf8_lossy turns any bytes into usable text; then "\r\n" and a lone "\r" both become "\n", so
  // "a\r\nb\rc" gives "a\nb\nc".
  std::string text = core::utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

// For example "My Skill!!" gives "my", a mark for the space, "skill", and one mark for the "!!"
// run; the trailing hyphen is then trimmed, leaving "my-skill". A name made only of non-ASCII
// characters gives "skill".
std::string skill_slug(std::string_view name) {
  const auto kept = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  };
  std::string slug;
  for (char c : name) {
    if (kept(c)) {
      slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (slug.empty() || slug.back() != '\x01') {
      slug += '\x01';  // one mark a run, a hyphen below
    }
  }
  // Building with a mark instead of '-' keeps a hyphen typed in the name apart from a replaced
  // run: "a- b" becomes "a--b".
  std::replace(slug.begin(), slug.end(), '\x01', '-');
  const auto edge = [](char c) { return c == '-' || c == '.' || c == '_'; };
  std::size_t first = 0, last = slug.size();
  while (first < last && edge(slug[first])) ++first;
  while (last > first && edge(slug[last - 1])) --last;
  slug = slug.substr(first, last - first);
  return slug.empty() ? "skill" : slug;
}

json::array discover_workspace_instructions(std::string_view workspace_root) {
  json::array found;
  const std::string root_text = core::trimmed(workspace_root);
  // A blank workspace_root means there are no workspace instructions, not that the current folder
  // is used.
  if (root_text.empty()) return found;
  std::error_code ec;
  // canonical fails for a path that does not exist, which also yields nothing.
  const fs::path root = fs::canonical(platform::expand_home(root_text), ec);
  if (ec || !fs::is_directory(root, ec)) return found;
  for (const fs::path& entry : sorted_entries(root)) {
    const std::string lower = lower_name(entry);
    // Names are compared in lower case, so any capitalisation of a listed file name matches.
    if (std::find(std::begin(INSTRUCTION_FILENAMES), std::end(INSTRUCTION_FILENAMES), lower) ==
        std::end(INSTRUCTION_FILENAMES)) {
      continue;
    }
    if (!fs::is_regular_file(entry, ec)) continue;  // a link to a file counts
    const std::uintmax_t size = fs::file_size(entry, ec);
    // Files that are too large are skipped whole rather than cut.
    if (ec || size > MAX_INSTRUCTION_BYTES) continue;
    found.push_back(json::object{{"name", entry.filename().string()}, {"path", entry.string()}});
  }
  return found;
}

json::array list_installed_skills(const fs::path& skills_dir,
                                  const std::vector<std::string>& enabled) {
  json::array items;
  for (const fs::path& folder : sorted_entries(skills_dir)) {
    const fs::path skill_file = folder / kSkillFile;
    // Unlike workspace files, a skill folder or SKILL.md reached through a link is not listed.
    if (!is_real(folder, fs::file_type::directory) ||
        !is_real(skill_file, fs::file_type::regular)) {
      continue;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(skill_file, ec);
    if (ec || size > MAX_SKILL_BYTES) continue;
    std::optional<std::string> text = read_instruction_text(skill_file);
    if (!text) continue;
    const FrontMatter meta = read_front_matter(*text);
    // The id is the folder name as it is on disk, which is what enabled_skills is matched against.
    const std::string id = folder.filename().string();
    items.push_back(json::object{
        {"id", id},
        {"name", or_default(meta.name, id)},
        {"description", or_default(meta.description, DEFAULT_SKILL_DESCRIPTION)},
        {"enabled", std::find(enabled.begin(), enabled.end(), id) != enabled.end()},
        {"path", skill_file.string()},
    });
  }
  return items;
}

json::object install_prompt_skill(std::string_view source, const fs::path& skills_dir) {
  std::error_code ec;
  const fs::path folder = fs::canonical(platform::expand_home(source), ec);
  // A missing folder and a folder without SKILL.md give the same message.
  if (ec || !fs::is_directory(folder, ec)) throw UserError(kNoSkillFile);
  // The folder is the user's choice, but a SKILL.md that links elsewhere would
  // bring any file of theirs into the prompt: only a real file is taken.
  const fs::path skill_file = folder / kSkillFile;
  if (!is_real(skill_file, fs::file_type::regular)) throw UserError(kNoSkillFile);
  if (fs::file_size(skill_file) > MAX_SKILL_BYTES) throw UserError(kSkillTooLarge);
  // A file that cannot be read fails with the system's message.
  const std::string text = instruction_text(core::read_file(skill_file));
  const FrontMatter meta = read_front_matter(text);

  const std::string folder_name = folder.filename().string();
  const std::string base = or_default(meta.name, folder_name.empty() ? "skill" : folder_name);
  // A slug plus the first eight characters of a new uuid, so installing the same folder twice
  // makes two separate skills.
  const std::string id = skill_slug(base) + "-" + core::new_uuid().substr(0, 8);
  fs::create_directories(skills_dir);
  const fs::path target = skills_dir / id;
  // create_directory returns false for a folder that already exists; that is reported as EEXIST
  // rather than writing into another skill.
  if (!fs::create_directory(target)) {
    throw std::system_error(EEXIST, std::generic_category(), "create " + target.string());
  }
  {
    // If the write fails, the new folder is removed again, so no empty skill is listed; the text
    // written has its line endings already normalised.
    core::OnFailure remove_target([&] { fs::remove_all(target, ec); });
    core::write_file_atomic(target / kSkillFile, text);
  }
  return json::object{{"id", id},
                      {"name", or_default(meta.name, folder_name)},
                      {"description", or_default(meta.description, DEFAULT_SKILL_DESCRIPTION)}};
}

void remove_prompt_skill(const fs::path& skills_dir, std::string_view id) {
  const std::string name = core::trimmed(id);
  if (name.empty()) throw UserError(kNoSuchSkill);
  const fs::path joined = skills_dir / name;
  std::error_code ec;
  // Links and ".." are resolved, so target's parent equals the skills folder only for an entry
  // directly inside it.
  const fs::path target = fs::weakly_canonical(joined, ec);
  const fs::path folder = fs::weakly_canonical(skills_dir, ec);
  // Only a real folder directly inside: "..", separators and links all end elsewhere.
  if (ec || target.parent_path() != folder || !is_real(joined, fs::file_type::directory) ||
      !is_real(target, fs::file_type::directory)) {
    throw UserError(kNoSuchSkill);
  }
  // Errors during removal throw the system's error, not UserError.
  fs::remove_all(target);
}

std::string build_instruction_context(const json::value& agent_config, const fs::path& skills_dir) {
  const json::object& config = core::object_view(agent_config);
  const json::value* agent_value = core::member(config, "agent");
  const json::object& agent =
      agent_value != nullptr ? core::object_view(*agent_value) : core::object_view(nullptr);
  // One budget is shared by all blocks, so workspace files take their share first and skills get
  // what is left.
  std::size_t remaining = INSTRUCTION_BUDGET;
  std::vector<std::string> blocks;

  // room carries a spent budget out of the workspace loop so that the skill loop is skipped
  // entirely.
  bool room = true;
  for (const json::value& file :
       discover_workspace_instructions(core::text_or_default(agent, "workspace_root", ""))) {
    const json::object& item = file.as_object();
    room = add_block(blocks, remaining, "### 工作区指令：" + core::as_text(item.at("name")),
                     core::as_text(item.at("path")));
    if (!room) break;
  }
  if (room) {
    for (const json::value& skill : list_installed_skills(skills_dir, enabled_ids(agent))) {
      const json::object& item = skill.as_object();
      // Disabled skills are listed too and are skipped here, although list_installed_skills has
      // already read their files.
      if (!item.at("enabled").as_bool()) continue;
      if (!add_block(blocks, remaining, "### Skill：" + core::as_text(item.at("name")),
                     core::as_text(item.at("path")))) {
        break;
      }
    }
  }
  // With no blocks the result is empty, without the lead-in; otherwise it is two newlines, the
  // lead-in line, then the blocks separated by blank lines.
  if (blocks.empty()) return "";
  std::string out = std::string("\n\n") + kLeadIn + "\n";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += blocks[i];
  }
  return out;
}

// Existing ids keep their order without duplicates and the new id goes last; if it was already
// present, it stays in its place.
json::array enabled_after_install(const json::array& enabled, std::string_view id) {
  std::vector<std::string> ids;
  auto add = [&](std::string_view candidate) {
    if (std::find(ids.begin(), ids.end(), candidate) == ids.end()) ids.emplace_back(candidate);
  };
  for (const json::value& item : enabled) {
    if (item.is_string()) add(item.get_string());
  }
  add(id);
  // Any ids beyond ENABLED_SKILLS_KEPT are dropped from the front: were the limit 3, [a, b, c]
  // plus d would give [b, c, d].
  const std::size_t skip = ids.size() > ENABLED_SKILLS_KEPT ? ids.size() - ENABLED_SKILLS_KEPT : 0;
  json::array kept;
  for (std::size_t i = skip; i < ids.size(); ++i) kept.emplace_back(ids[i]);
  return kept;
}

}  // namespace quillmoor::agent
