/*
 * Builds the support package from a notebook document. build_diagnostic_payload gathers four
 * sections: app and runtime details from the release metadata and the system, array sizes and file
 * checks for the data, and only setting names and flags from the agent configuration.
 * sanitize_diagnostic_text scrubs free text in a fixed order of passes. recent_log_text decodes
 * the log into code points, splits it into lines and keeps only its tail. The small readers in the
 * unnamed namespace turn an absent member into an empty or default value rather than failing, so a
 * sparse document or configuration still yields every section.
 */
#include "notebook/diagnostics.h"

#include <gnu/libc-version.h>
#include <sys/utsname.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/ascii.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/regex.h"
#include "notebook/assistant_records.h"
#include "notebook/records.h"
#include "platform/paths.h"

namespace quillmoor::notebook {

namespace {

namespace fs = std::filesystem;

// Tail limits used by recent_log_text: lines are cut first, then the joined text is cut by code
// points, not bytes.
constexpr std::size_t kLogLines = 240;
constexpr std::size_t kLogChars = 64000;

// An absent section reads as an empty object, so the lookups that follow simply fall back to their
// defaults.
json::object section_of(const json::object& config, std::string_view name) {
  const json::value* section = core::member(config, name);
  return section != nullptr ? core::object_or_empty(*section) : json::object();
}

// The default is used only when the key is absent; a present value of any type is turned into text
// by as_text.
std::string text_or(const json::object& section, std::string_view key, std::string_view def) {
  const json::value* value = core::member(section, key);
  return value != nullptr ? core::as_text(*value) : std::string(def);
}

// An absent member or one that is not an array counts as zero records.
std::size_t array_size(const json::object& record, std::string_view key) {
  const json::value* value = core::member(record, key);
  return value != nullptr && value->is_array() ? value->get_array().size() : 0;
}

// A development build runs beside its CMake cache; an installed one does not.
bool running_installed() {
  std::error_code ec;
  // With the error_code overload a failed check reads as "absent", so a build whose folder cannot
  // be checked is reported as installed.
  return !fs::exists(platform::executable_dir() / "CMakeCache.txt", ec);
}

std::size_t count_backups(const fs::path& backup_dir) {
  std::size_t count = 0;
  std::error_code ec;
  // A folder that cannot be opened or read ends the loop with the count so far, which is 0 when
  // the folder is missing.
  for (fs::directory_iterator it(backup_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    // Dated backups and corrupt copies both count. Hidden partial copies start with "." and so
    // fail the prefix test, and entries that are not regular files are skipped.
    if (name.starts_with("notes_") && name.ends_with(".json") && it->is_regular_file(type_ec)) {
      ++count;
    }
  }
  return count;
}

json::object runtime_section() {
  // Zero-initialised, so if uname fails the fields below come out as empty strings rather than
  // garbage.
  utsname system{};
  uname(&system);
  json::object runtime;
  // The language level comes from the __cplusplus macro and the compiler from __VERSION__, both
  // fixed at build time; the glibc version is asked for at run time.
  runtime["runtime_version"] = std::string("C++ ") + std::to_string(__cplusplus) + " (GCC " +
                               __VERSION__ + ", glibc " + gnu_get_libc_version() + ")";
  runtime["platform"] = std::string(system.sysname) + " " + system.release + " " + system.version;
  runtime["machine"] = std::string(system.machine);
  return runtime;
}

json::object agent_section(const json::object& document, const json::object& agent_config) {
  json::object model = section_of(agent_config, "model");
  json::object agent = section_of(agent_config, "agent");
  json::object context = section_of(agent_config, "context");
  // The key lives in the document's ai_config, not in the agent configuration. Only whether its
  // ciphertext member is truthy is reported, never the value itself.
  json::object ai_config = core::object_or_empty(core::stored_or(document, "ai_config", nullptr));

  json::object sources;
  for (const auto& member : context) {
    // Every context member whose name starts with "include_" becomes a plain boolean, so any new
    // source switch appears here without a code change.
    if (member.key().starts_with("include_")) sources[member.key()] = core::truthy(member.value());
  }

  json::object section;
  section["provider"] = text_or(model, "provider", "");
  section["model"] = text_or(model, "model", "");
  section["reasoning_effort"] = text_or(model, "reasoning_effort", "default");
  section["api_key_configured"] = core::truthy_member(ai_config, "api_key_ciphertext");
  section["approval_policy"] = text_or(agent, "approval_policy", "");
  section["permission_mode"] = text_or(agent, "permission_mode", "");
  section["actions_enabled"] = core::truthy_member(agent, "enable_actions");
  section["web_tools_enabled"] = core::truthy_member(agent, "enable_web_tools");
  section["workspace_configured"] = core::truthy_member(agent, "workspace_root");
  section["enabled_skill_count"] = array_size(agent, "enabled_skills");
  section["context_sources"] = std::move(sources);
  return section;
}

// Python-style line breaks: LF, CR, CR LF and the other Unicode line separators.
bool is_line_break(UChar32 c) {
  switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// The text's code points, each ill-formed UTF-8 sequence read as U+FFFD.
std::vector<UChar32> decode_replacing(std::string_view bytes) {
  std::vector<UChar32> points;
  points.reserve(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  // U8_NEXT advances i past one sequence and sets c to a negative value when that sequence is
  // ill-formed. Every byte is therefore consumed, and each bad sequence yields exactly one U+FFFD.
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    points.push_back(c < 0 ? 0xFFFD : c);
  }
  return points;
}

std::string encode(const UChar32* begin, const UChar32* end) {
  std::string out;
  // The number of code points is a lower bound on the encoded byte length, so this reservation
  // never overshoots.
  out.reserve(static_cast<std::size_t>(end - begin));
  for (const UChar32* c = begin; c != end; ++c) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, *c);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

std::string failure_kind(const std::system_error& failure) {
  if (failure.code().category() == std::generic_category() ||
      failure.code().category() == std::system_category()) {
    // strerrorname_np gives the errno constant's name, or null for a value it does not know; other
    // error categories and unknown values fall back to "OSError".
    if (const char* name = strerrorname_np(failure.code().value())) return name;
  }
  return "OSError";
}

}  // namespace

json::object build_diagnostic_payload(const json::object& document,
                                      const json::object& agent_config,
                                      const platform::Locations& locations,
                                      const platform::ReleaseMetadata& release) {
  json::object app;
  app["name"] = platform::APP_NAME;
  app["version"] = release.version;
  app["channel"] = release.channel;
  app["release_date"] = release.release_date;
  app["frozen"] = running_installed();

  std::error_code ec;
  json::object data;
  // Read from the document, so the version reported is whatever the loaded document holds.
  data["schema_version"] = core::stored_or(document, "schema_version", nullptr);
  data["task_count"] = array_size(document, "todos");
  data["record_count"] = array_size(document, "work_records");
  data["project_count"] = array_size(document, "projects");
  data["focus_session_count"] = array_size(document, "focus_sessions");
  data["copilot_message_count"] = array_size(document, "copilot_history");
  // A failed check reports false, just as a missing file would.
  data["has_data_file"] = fs::exists(locations.data_file, ec);
  data["backup_count"] = count_backups(locations.backup_dir);

  json::object payload;
  payload["app"] = std::move(app);
  payload["runtime"] = runtime_section();
  payload["data"] = std::move(data);
  payload["agent"] = agent_section(document, agent_config);
  return payload;
}

std::string sanitize_diagnostic_text(std::string_view text) {
  // Group 1 is the key word and group 2 is the separator with its spaces; the loop below rebuilds
  // both and drops only the value that follows.
  static const core::Regex kKeyValue(R"re((api[_-]?key|authorization|bearer)(\s*[:=]\s*)\S+)re",
                                     {.caseless = true});
  static const core::Regex kSecretKey(R"re(\bsk-[A-Za-z0-9_-]{12,}\b)re");
  static const core::Regex kEmail(R"re([\w.+-]+@[\w.-]+\.[A-Za-z]{2,})re");

  std::string out(text);
  std::string home = platform::home_dir().string();
  // The guard is needed because an empty home path would match at every position and the loop
  // would never move forward.
  if (!home.empty()) {
    std::string replaced;
    std::size_t from = 0;
    for (std::size_t at; (at = out.find(home, from)) != std::string::npos;
         from = at + home.size()) {
      replaced.append(out, from, at - from).append("%USERPROFILE%");
    }
    replaced.append(out, from);
    out = std::move(replaced);
  }

  // The key word and its separator stay as written; only the value goes.
  std::string kept;
  std::size_t from = 0;
  // Key-value pairs go first, so "api_key=sk-…" ends up as "api_key=<redacted>" and never reaches
  // the secret-key pass.
  for (const core::RegexMatch& match : kKeyValue.find_all(out)) {
    kept.append(out, from, match.begin - from);
    kept += match.groups[1].value_or("") + match.groups[2].value_or("") + "<redacted>";
    from = match.end;
  }
  kept.append(out, from);

  return kEmail.replace_all(kSecretKey.replace_all(kept, "<redacted-key>"), "<redacted-email>");
}

std::string recent_log_text(const fs::path& log_file) {
  std::error_code ec;
  // The outcome of a failed existence check is the same as for a missing log: the fixed no-log
  // text.
  if (!fs::exists(log_file, ec)) return "暂无日志";
  std::string bytes;
  try {
    bytes = core::read_file(log_file);
  } catch (const std::system_error& failure) {
    // Only the error's kind is reported, so the path and message inside the exception never reach
    // the package.
    return "日志读取失败：" + failure_kind(failure);
  }

  std::vector<UChar32> points = decode_replacing(bytes);
  // Lines as [begin, end) ranges of code points; a final break opens no empty line.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!is_line_break(points[i])) continue;
    lines.emplace_back(start, i);
    // A CR directly followed by LF is one break. For "a\r\nb\n" this gives lines [0,1) and [3,4),
    // and start ends at 5, equal to the size, so no empty last line is added.
    if (points[i] == 0x0D && i + 1 < points.size() && points[i + 1] == 0x0A) ++i;
    start = i + 1;
  }
  if (start < points.size()) lines.emplace_back(start, points.size());

  std::vector<UChar32> joined;
  std::size_t first = lines.size() > kLogLines ? lines.size() - kLogLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) joined.push_back(0x0A);
    joined.insert(joined.end(), points.begin() + static_cast<std::ptrdiff_t>(lines[i].first),
                  points.begin() + static_cast<std::ptrdiff_t>(lines[i].second));
  }
  // The character cut keeps the end of the text. For example, 64,010 code points drop the first
  // 10, which can begin the result part-way through a line.
  std::size_t skip = joined.size() > kLogChars ? joined.size() - kLogChars : 0;
  return encode(joined.data() + skip, joined.data() + joined.size());
}

// A name already ending in ".zip" is returned as chosen. Otherwise replace_extension swaps the
// last extension, so "report.txt" becomes "report.zip", and "report" becomes "report.zip".
fs::path zip_file_name(const fs::path& chosen) {
  std::string name = chosen.filename().string();
  if (name.size() >= 4 && core::ascii_match_at(name, name.size() - 4, ".zip")) return chosen;
  fs::path target = chosen;
  target.replace_extension(".zip");
  return target;
}

}  // namespace quillmoor::notebook
