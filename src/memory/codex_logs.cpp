/*
 * Finds session logs and reads the session index for the import. A chosen folder is resolved to a
 * root and a list of folders to search. Those folders are walked for logs, which are sorted newest
 * first. Each log's session id is taken from its file name and looked up in the index read from
 * the root. File-system failures are absorbed: a missing folder, file or index yields nothing or
 * an empty result instead of an error.
 */
#include "memory/codex_logs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>

#include "core/json.h"
#include "core/json_rules.h"
#include "core/text.h"
#include "platform/paths.h"

namespace quillmoor::memory {

namespace {

// Names the chosen folder may itself have; otherwise, the subfolders searched below it, in this
// order.
constexpr std::array<std::string_view, 2> kLogFolders = {"sessions", "archived_sessions"};

bool is_log_name(const fs::path& path) { return path.filename().string().ends_with(".jsonl"); }

// Whether `text` at `at` has the form 8-4-4-4-12 hexadecimal digits.
bool uuid_at(std::string_view text, std::size_t at) {
  // The group lengths plus four dashes make kUuidLength, 36. Hex digits of either case are
  // accepted, and nothing after the last group is checked.
  static constexpr std::array<std::size_t, 5> kGroups = {8, 4, 4, 4, 12};
  std::size_t pos = at;
  for (std::size_t group = 0; group < kGroups.size(); ++group) {
    if (group > 0) {
      if (pos >= text.size() || text[pos] != '-') return false;
      ++pos;
    }
    for (std::size_t i = 0; i < kGroups[group]; ++i, ++pos) {
      if (pos >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[pos]))) return false;
    }
  }
  return true;
}

constexpr std::size_t kUuidLength = 36;

// A text member as text, or empty when absent or not text.
std::string text_member(const json::object& record, std::string_view key) {
  const json::value* value = core::member(record, key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

}  // namespace

std::optional<CodexFolder> resolve_codex_folder(std::string_view folder) {
  std::error_code ec;
  // canonical fails for a path that does not exist, so a missing folder ends here.
  fs::path resolved = fs::canonical(platform::expand_home(folder), ec);
  if (ec || !fs::is_directory(resolved, ec)) return std::nullopt;
  const std::string name = resolved.filename().string();
  // Example: "~/x/sessions" gives root ~/x with only that folder searched, while "~/x" gives root
  // ~/x with both subfolders searched.
  if (std::find(kLogFolders.begin(), kLogFolders.end(), name) != kLogFolders.end()) {
    return CodexFolder{resolved.parent_path(), {resolved}};
  }
  CodexFolder out{resolved, {}};
  for (std::string_view sub : kLogFolders) out.searched.push_back(resolved / sub);
  return out;
}

std::vector<fs::path> find_codex_logs(const CodexFolder& folder) {
  struct Found {
    fs::path path;
    std::optional<fs::file_time_type> modified;
  };
  std::vector<Found> found;
  for (const fs::path& searched : folder.searched) {
    std::error_code ec;
    if (!fs::is_directory(searched, ec)) continue;
    fs::recursive_directory_iterator walk(searched, fs::directory_options::skip_permission_denied,
                                          ec);
    // A failed step ends that folder's walk but keeps the logs found so far; the next searched
    // folder is still walked.
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
      if (!is_log_name(walk->path())) continue;
      std::error_code time_ec;
      fs::file_time_type modified = fs::last_write_time(walk->path(), time_ec);
      found.push_back({walk->path(), time_ec ? std::nullopt : std::optional(modified)});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Logs without a time sort after every log that has one. Two logs without a time count as
    // equal, so stable_sort keeps their walk order.
    if (!a.modified || !b.modified) return a.modified.has_value() && !b.modified.has_value();
    return *a.modified > *b.modified;
  });
  std::vector<fs::path> out;
  out.reserve(found.size());
  for (Found& item : found) out.push_back(std::move(item.path));
  return out;
}

std::string session_id_from_file_name(const fs::path& file) {
  const std::string stem = file.stem().string();
  // Tries each start position in turn. A stem shorter than 36 characters never enters the loop and
  // comes back whole. Example: "log-" plus a UUID gives the UUID.
  for (std::size_t at = 0; at + kUuidLength <= stem.size(); ++at) {
    if (uuid_at(stem, at)) return stem.substr(at, kUuidLength);
  }
  return stem;
}

std::string codex_memory_id(std::string_view session_id) {
  return "codex:" + std::string(session_id);
}

SessionIndex read_session_index(const fs::path& codex_root) {
  SessionIndex index;
  std::ifstream in(codex_root / "session_index.jsonl", std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    // Bad bytes are mended before parsing, so one damaged line does not lose its record.
    std::optional<json::value> parsed = core::parse_json(core::utf8_lossy(line));
    if (!parsed || !parsed->is_object()) continue;
    const json::object& record = parsed->get_object();
    std::string id = text_member(record, "id");
    if (id.empty()) continue;
    // thread_name is preferred; title is used only when thread_name is empty after trimming.
    std::string title = core::trimmed(text_member(record, "thread_name"));
    if (title.empty()) title = core::trimmed(text_member(record, "title"));
    index[std::move(id)] = {std::move(title), text_member(record, "updated_at")};
  }
  return index;
}

const SessionIndexEntry* find_index_entry(const SessionIndex& index,
                                          const std::string& session_id) {
  // The returned pointer stays valid only while `index` lives and is unchanged.
  auto it = index.find(session_id);
  return it == index.end() ? nullptr : &it->second;
}

}  // namespace quillmoor::memory
