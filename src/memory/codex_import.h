// Listing the sessions of a Codex folder and importing them as agent memories.
// Both only read the Codex folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::memory {

// Bytes of logs one import reads at most.
inline constexpr std::uint64_t kImportByteBudget = 268'435'456;

// What an import has done so far, for the page's progress bar. Written by the
// importing thread, read by any.
struct ImportProgress {
  std::atomic<bool> running{false};
  std::atomic<std::int64_t> sessions_done{0};
  std::atomic<std::int64_t> sessions_total{0};
  std::atomic<std::int64_t> bytes_read{0};
  // What the import expects to read; it reads more when sessions yield nothing.
  std::atomic<std::int64_t> bytes_total{0};

  // {running, sessions_done, sessions_total, bytes_read, bytes_total}
  json::object view() const;
};

struct ImportResult {
  std::string root;
  json::array memories;  // newest session first
  std::int64_t imported = 0;
  std::int64_t skipped = 0;
  std::string last_sync;
};

// Thrown when an import is asked to stop before it is done.
class ImportStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "Codex import stopped"; }
};

// The newest `limit` (1..300) logs of the folder as {id, title, updated_at,
// source_path}, leaving out sessions whose index title is a synthetic review
// prompt; empty when the folder does not exist.
json::array list_codex_sessions(std::string_view folder, std::int64_t limit = 100);

// Imports the selected sessions (identifiers "codex:…"), or without a selection
// the newest `max_sessions` (1..100) that yield a memory. Fails with a UserError
// when the folder does not exist.
ImportResult import_codex_memories(std::string_view folder, std::int64_t max_sessions = 30,
                                   const json::array& selected = {},
                                   ImportProgress* progress = nullptr, std::stop_token stop = {});

}  // namespace quillmoor::memory
