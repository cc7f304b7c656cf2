// The Codex folder as the import reads it: which folders hold session logs, the
// logs newest first, a log's session identifier and the session index's titles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmoor::memory {

namespace fs = std::filesystem;

struct CodexFolder {
  // The Codex folder: the parent of a chosen `sessions` or `archived_sessions` folder.
  fs::path root;
  // The folders searched for logs, in search order.
  std::vector<fs::path> searched;
};

// The folder with a leading "~" expanded and links resolved; nothing when it is
// not an existing folder.
std::optional<CodexFolder> resolve_codex_folder(std::string_view folder);

// Every entry at any depth below the searched folders whose name ends in
// ".jsonl", newest modification first; one that vanished counts as oldest, and
// equal times keep the order in which the walk found them.
std::vector<fs::path> find_codex_logs(const CodexFolder& folder);

// The first UUID-form text of the file name without its extension, case kept;
// the whole name without its extension when there is none.
std::string session_id_from_file_name(const fs::path& file);
// "codex:" and the session identifier.
std::string codex_memory_id(std::string_view session_id);

struct SessionIndexEntry {
  std::string title;
  std::string updated_at;
};
using SessionIndex = std::unordered_map<std::string, SessionIndexEntry>;

// `session_index.jsonl` of the Codex folder; empty when it cannot be read. A later
// line for the same session replaces an earlier one.
SessionIndex read_session_index(const fs::path& codex_root);
// The entry of `session_id`, or null.
const SessionIndexEntry* find_index_entry(const SessionIndex& index, const std::string& session_id);

}  // namespace quillmoor::memory
