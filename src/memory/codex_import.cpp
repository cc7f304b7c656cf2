/*
 * Builds the session listing and the import on the log-folder helpers: resolve the folder, read
 * the session index, take the logs newest first, then name or parse each one. The import turns
 * each chosen log into a memory through parse_codex_session. It keeps one byte budget across every
 * log it tries and stops at its target count. Progress is shared through atomics, and the stop
 * token is checked before and after every log.
 */
#include "memory/codex_import.h"

#include <algorithm>
#include <unordered_set>

#include "core/json_rules.h"
#include "core/text.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "memory/codex_logs.h"
#include "memory/codex_session.h"
#include "notebook/memory_redaction.h"

namespace quillmoor::memory {

namespace {

// Caps on the listing's `limit` and the import's `max_sessions`; larger requests are clamped, not
// refused.
constexpr std::int64_t kLongestListing = 300;
constexpr std::int64_t kMostSessions = 100;

bool is_synthetic_title(std::string_view title) {
  const std::string lowered = core::unicode_lower(title);
  return std::any_of(notebook::SYNTHETIC_PREFIXES.begin(), notebook::SYNTHETIC_PREFIXES.end(),
                     [&](std::string_view prefix) { return lowered.starts_with(prefix); });
}

// A size that cannot be read counts as zero, so the budget lets the log through and parsing
// decides.
std::uint64_t size_of(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Marks the progress as running for the life of the import.
class RunningMark {
 public:
  // Clearing in the destructor drops `running` back to false however the import ends, including
  // the UserError and ImportStopped throws.
  explicit RunningMark(ImportProgress* progress) : progress_(progress) {
    if (progress_ != nullptr) progress_->running = true;
  }
  ~RunningMark() {
    if (progress_ != nullptr) progress_->running = false;
  }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  ImportProgress* progress_;
};

}  // namespace

json::object ImportProgress::view() const {
  // Each counter is loaded on its own, so one view can mix values from slightly different moments.
  return json::object{{"running", running.load()},
                      {"sessions_done", sessions_done.load()},
                      {"sessions_total", sessions_total.load()},
                      {"bytes_read", bytes_read.load()},
                      {"bytes_total", bytes_total.load()}};
}

json::array list_codex_sessions(std::string_view folder, std::int64_t limit) {
  std::optional<CodexFolder> codex = resolve_codex_folder(folder);
  if (!codex) return {};
  const SessionIndex index = read_session_index(codex->root);
  std::vector<fs::path> logs = find_codex_logs(*codex);
  // Truncation comes before the synthetic-title filter, so fewer than `limit` items can come back.
  // Example: limit 0 keeps 1 log, and limit 500 keeps 300.
  logs.resize(
      std::min<std::size_t>(logs.size(), std::clamp<std::int64_t>(limit, 1, kLongestListing)));
  json::array items;
  for (const fs::path& log : logs) {
    const std::string session_id = session_id_from_file_name(log);
    const SessionIndexEntry* entry = find_index_entry(index, session_id);
    std::string title = entry != nullptr ? entry->title : "";
    if (is_synthetic_title(title)) continue;
    // Named as the import names it: by its first question when the index has no name.
    if (title.empty()) title = codex_session_title(log);
    if (title.empty()) title = log.stem().string();
    std::string updated_at = entry != nullptr ? entry->updated_at : "";
    if (updated_at.empty()) updated_at = core::file_time_text(log);
    items.emplace_back(json::object{{"id", codex_memory_id(session_id)},
                                    {"title", title},
                                    {"updated_at", updated_at},
                                    {"source_path", log.string()}});
  }
  return items;
}

ImportResult import_codex_memories(std::string_view folder, std::int64_t max_sessions,
                                   const json::array& selected, ImportProgress* progress,
                                   std::stop_token stop) {
  RunningMark running(progress);
  std::optional<CodexFolder> codex = resolve_codex_folder(folder);
  if (!codex) throw UserError("Codex 记忆目录不存在");
  const SessionIndex index = read_session_index(codex->root);

  std::unordered_set<std::string> selection;
  for (const json::value& id : selected) {
    std::string text = core::as_text(id);
    // Only texts with the "codex:" prefix can match a memory id; others are dropped. An empty
    // selection means the newest sessions are imported.
    if (text.starts_with("codex:")) selection.insert(std::move(text));
  }
  // With a selection, the target is its size even when some ids match no log. Example:
  // max_sessions 0 gives 1, 250 gives 100, and three selected ids give 3.
  const std::int64_t target = selection.empty()
                                  ? std::clamp<std::int64_t>(max_sessions, 1, kMostSessions)
                                  : static_cast<std::int64_t>(selection.size());
  const std::vector<fs::path> logs = find_codex_logs(*codex);

  auto chosen = [&](const fs::path& log) {
    return selection.empty() || selection.contains(codex_memory_id(session_id_from_file_name(log)));
  };
  if (progress != nullptr) {
    // What the import reads when every chosen session yields a memory.
    std::uint64_t expected = 0;
    std::int64_t sessions = 0;
    for (const fs::path& log : logs) {
      if (sessions == target) break;
      if (!chosen(log)) continue;
      const std::uint64_t size = size_of(log);
      if (expected + size > kImportByteBudget) continue;
      expected += size;
      ++sessions;
    }
    progress->sessions_done = 0;
    progress->sessions_total = target;
    progress->bytes_read = 0;
    progress->bytes_total = static_cast<std::int64_t>(expected);
  }

  ScanHooks hooks;
  hooks.stop = stop;
  if (progress != nullptr) {
    // Fed by the line scanner for each block it reads. bytes_read therefore also counts logs that
    // yield no memory, and it can pass bytes_total.
    hooks.on_bytes = [progress](std::uint64_t bytes) {
      progress->bytes_read += static_cast<std::int64_t>(bytes);
    };
  }

  ImportResult result;
  std::uint64_t total = 0;
  for (const fs::path& log : logs) {
    if (!chosen(log)) continue;
    // Unchosen logs are passed over first; once the target is reached, the remaining logs are left
    // unread.
    if (result.imported >= target) break;
    if (stop.stop_requested()) throw ImportStopped();
    const std::uint64_t size = size_of(log);
    // The budget counts every log tried, including those that later yield nothing. Example: with
    // 200 MiB taken from the 256 MiB budget, a 100 MiB log is skipped and a later 40 MiB log is
    // still read.
    if (total + size > kImportByteBudget) {
      // A smaller, older log may still fit.
      ++result.skipped;
      continue;
    }
    total += size;
    const std::string session_id = session_id_from_file_name(log);
    std::optional<json::object> memory =
        parse_codex_session(log, find_index_entry(index, session_id), hooks);
    // A stopped scan also returns nothing; checking here throws instead of counting that log as
    // skipped.
    if (stop.stop_requested()) throw ImportStopped();
    if (!memory) {
      ++result.skipped;
      continue;
    }
    result.memories.emplace_back(std::move(*memory));
    ++result.imported;
    if (progress != nullptr) progress->sessions_done = result.imported;
  }
  result.root = codex->root.string();
  result.last_sync = core::local_time_text("%Y-%m-%d %H:%M:%S");
  return result;
}

}  // namespace quillmoor::memory
