/*
 * Converts the agent configuration between its TOML file and a normalised JSON object.
 * normalize_agent_config rebuilds the model, agent and context sections key by key, filling
 * defaults, clamping numbers and checking allowed sets, so any input yields the same shape.
 * serialize_agent_config writes that shape as TOML, and parse_agent_toml with from_toml reads TOML
 * back into JSON. AgentConfigStore::load parses the file or renames an unusable one aside and
 * saves defaults, and save normalises before writing atomically.
 */
#include "agent/agent_config.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "agent/toml_reader_guard.h"
#include "core/escapes.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/text.h"
#include "core/time_stamp.h"
#include "notebook/assistant_records.h"

namespace quillmoor::agent {

namespace {

using core::member;

// At most 30 skill ids are kept, each cut to 120 characters; items after the thirtieth are not
// examined, even when earlier ones were skipped as non-strings or blanks.
constexpr std::size_t kMaxSkills = 30;
constexpr std::size_t kMaxSkillIdLength = 120;

template <std::size_t N>
std::string one_of_set(const json::object& section, std::string_view key,
                       const std::array<std::string_view, N>& allowed, std::string_view def) {
  // A value outside the allowed set silently takes the default: a permission_mode of "admin"
  // becomes "work_write".
  std::string text = core::text_or_default(section, key, def);
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end() ? text : std::string(def);
}

// Only a real boolean counts; 1 or "true" leave the default.
bool flag(const json::object& section, std::string_view key, bool def) {
  const json::value* stored = member(section, key);
  return stored != nullptr && stored->is_bool() ? stored->get_bool() : def;
}

std::int64_t clamped_integer(const json::object& section, std::string_view key, std::int64_t def,
                             std::int64_t low, std::int64_t high) {
  const json::value* stored = member(section, key);
  // A value as_integer cannot convert takes the default; the result is always clamped, so a
  // max_context_items of 500 becomes 100 and 2 becomes 5.
  std::int64_t value = stored != nullptr ? core::as_integer(*stored).value_or(def) : def;
  return std::clamp(value, low, high);
}

std::string cut_trimmed(const json::object& section, std::string_view key, std::size_t limit) {
  // Trimming comes before the cut, so surrounding blanks do not use up the limit.
  return core::cp_cut(core::trimmed(core::text_or_default(section, key, "")), limit);
}

json::array skill_list(const json::value* stored) {
  json::array skills;
  if (stored == nullptr || !stored->is_array()) return skills;
  const json::array& items = stored->get_array();
  for (std::size_t i = 0; i < std::min(items.size(), kMaxSkills); ++i) {
    if (!items[i].is_string()) continue;
    std::string_view id(items[i].get_string());
    // Blank identifiers go; the others keep their own blanks.
    if (core::trimmed(id).empty()) continue;
    skills.emplace_back(core::cp_cut(id, kMaxSkillIdLength));
  }
  return skills;
}

const json::object& section_of(const json::object& config, std::string_view name) {
  const json::value* section = member(config, name);
  // A missing section is read through object_view(nullptr) instead, so every setting in it takes
  // its default and callers need no null check.
  return section != nullptr ? core::object_view(*section) : core::object_view(nullptr);
}

// TOML basic string: quotes, backslashes and control characters escaped; DEL
// too, which TOML does not allow raw.
std::string toml_string(std::string_view text) {
  std::string out;
  core::append_quoted_escaped(out, text, /*escape_delete=*/true);
  return out;
}

// Arrays recurse item by item; integers and doubles are written as numbers, and every other value,
// null and objects included, is written as a quoted string of its as_text form.
std::string toml_value(const json::value& value) {
  if (value.is_array()) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : value.get_array()) {
      if (!first) out += ", ";
      first = false;
      out += toml_value(item);
    }
    return out + "]";
  }
  if (value.is_bool()) return value.get_bool() ? "true" : "false";
  if (value.is_int64() || value.is_uint64()) return core::as_text(value);
  if (value.is_double()) return core::format_double(value.get_double());
  return toml_string(core::as_text(value));
}

json::value from_toml(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    json::object out;
    for (const auto& [key, child] : *table) out[std::string(key.str())] = from_toml(child);
    return out;
  }
  if (const auto* array = node.as_array()) {
    json::array out;
    for (const auto& child : *array) out.push_back(from_toml(child));
    return out;
  }
  if (const auto* text = node.as_string()) return json::value(text->get());
  if (const auto* integer = node.as_integer()) return json::value(integer->get());
  if (const auto* floating = node.as_floating_point()) return json::value(floating->get());
  if (const auto* boolean = node.as_boolean()) return json::value(boolean->get());
  // Dates and times are no value of ours; their text form keeps them readable.
  std::ostringstream text;
  // visit reaches the leaf's own type, and streaming it gives TOML's text for a date, time or
  // date-time.
  node.visit([&](const auto& leaf) { text << leaf; });
  return json::value(text.str());
}

}  // namespace

json::object default_agent_config() { return normalize_agent_config(json::object()); }

json::object normalize_agent_config(const json::value& value) {
  const json::object& in = core::object_view(value);
  const json::object& model_in = section_of(in, "model");
  const json::object& agent_in = section_of(in, "agent");
  const json::object& context_in = section_of(in, "context");

  // The model section follows the same rules as the notebook's model settings,
  // without the protected key, except that blanks stay as the user wrote them.
  json::object ai = notebook::normalize_ai_config(model_in, notebook::BlankModelSetting::empty);
  json::object model;
  // Only these five keys are copied, in this order, which is also the order in which they are
  // written to the file.
  for (const char* key : {"provider", "base_url", "model", "temperature", "reasoning_effort"}) {
    model[key] = ai.at(key);
  }

  std::string permission_mode =
      one_of_set(agent_in, "permission_mode", PERMISSION_MODES, "work_write");
  std::string approval_policy =
      one_of_set(agent_in, "approval_policy", APPROVAL_POLICIES, "always");
  // Full access means the user has already agreed to everything.
  if (permission_mode == "full_access") approval_policy = "trusted";

  // The insertion order here becomes the order of keys in the written [agent] section.
  json::object agent;
  agent["approval_policy"] = approval_policy;
  agent["permission_mode"] = permission_mode;
  agent["enable_actions"] = flag(agent_in, "enable_actions", true);
  agent["workspace_root"] = cut_trimmed(agent_in, "workspace_root", 1000);
  agent["enable_web_tools"] = flag(agent_in, "enable_web_tools", false);
  agent["enabled_skills"] = skill_list(member(agent_in, "enabled_skills"));
  agent["max_context_items"] = clamped_integer(agent_in, "max_context_items", 40, 5, 100);
  agent["context_char_budget"] =
      clamped_integer(agent_in, "context_char_budget", 16000, 4000, 48000);
  agent["custom_instructions"] = cut_trimmed(agent_in, "custom_instructions", 4000);

  json::object context;
  for (const char* key : {"include_tasks", "include_records", "include_projects", "include_focus",
                          "include_agent_memories"}) {
    context[key] = flag(context_in, key, true);
  }

  // profile is always "user", whatever the input held.
  return json::object{{"profile", "user"},
                      {"model", std::move(model)},
                      {"agent", std::move(agent)},
                      {"context", std::move(context)}};
}

std::string serialize_agent_config(const json::value& config) {
  // Normalising first means the file holds only known keys in a fixed order, whatever the caller
  // passes in.
  const json::object normalized = normalize_agent_config(config);
  std::string out;
  auto line = [&](std::string_view text) {
    out += text;
    out += '\n';
  };
  line("# Quillmoor记事本 AI Agent 配置");
  line("# API Key 使用本机密钥单独加密保存，不会写入此文件。");
  line("");
  line("profile = " + toml_value(normalized.at("profile")));
  line("");
  // The output is the two comment lines, a blank line, the profile line, a blank line, then each
  // section header with its keys, and a blank line between sections.
  bool first_section = true;
  for (const char* name : {"model", "agent", "context"}) {
    if (!first_section) line("");
    first_section = false;
    line(std::string("[") + name + "]");
    for (const auto& member : normalized.at(name).get_object()) {
      line(std::string(member.key()) + " = " + toml_value(member.value()));
    }
  }
  return out;
}

std::optional<json::value> parse_agent_toml(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF") || !core::is_valid_utf8(text)) return std::nullopt;
  // toml_text_for_reader may also refuse the text, which counts as unparseable just like invalid
  // TOML.
  std::optional<std::string> readable = toml_text_for_reader(text);
  if (!readable) return std::nullopt;
  try {
    toml::table table = toml::parse(*readable);
    return from_toml(table);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

json::object AgentConfigStore::load() {
  // The folder is created first so that the defaults can be written on the first run.
  std::filesystem::create_directories(path_.parent_path());
  // A missing file is not an error: defaults are saved and returned, so the file exists after the
  // first load.
  if (!std::filesystem::exists(path_)) return save(default_agent_config());

  std::optional<json::value> parsed;
  // A file that cannot be read goes the same way as one that does not parse: both end in the
  // set-aside branch below.
  if (std::optional<std::string> bytes = core::try_read_file(path_)) {
    parsed = parse_agent_toml(*bytes);
  }
  // A parsed file is normalised but not rewritten, so unknown keys typed by hand stay in the file
  // until the next save.
  if (parsed) return normalize_agent_config(*parsed);

  // Set the broken file aside under a dated name and start again from defaults.
  std::filesystem::path broken =
      path_.parent_path() /
      (path_.stem().string() + ".broken-" + core::local_time_text("%Y%m%d-%H%M%S") + ".toml");
  std::error_code ignored;
  // The new name is the stem plus ".broken-" and a local timestamp in the form YYYYmmdd-HHMMSS,
  // with ".toml" appended. A failed rename is ignored; the save below then replaces the unreadable
  // file in place.
  std::filesystem::rename(path_, broken, ignored);
  return save(default_agent_config());
}

json::object AgentConfigStore::save(const json::value& config) {
  // A blank address or model normalises to empty, and empty text takes the
  // provider's default when the file is written (and read back): the caller holds
  // what the file says, so normalise once more.
  json::object written = normalize_agent_config(normalize_agent_config(config));
  core::write_file_atomic(path_, serialize_agent_config(written));
  return written;
}

bool writes_refused(const json::object& agent) {
  // Either setting alone is enough. In a normalised section, full_access forces the policy to
  // "trusted", so under full_access this returns false.
  return core::member_is_text(agent, "permission_mode", "read_only") ||
         core::member_is_text(agent, "approval_policy", "read_only");
}

}  // namespace quillmoor::agent
