// One Codex session log read into an agent memory: its user messages and final
// agent answers, redacted, the last few kept.
#pragma once

#include <filesystem>
#include <optional>

#include "core/json.h"
#include "memory/codex_logs.h"
#include "memory/line_scan.h"

namespace quillmoor::memory {

// The largest log that is read.
inline constexpr std::uintmax_t kLargestCodexLog = 125'829'120;
// Messages a memory keeps, the newest.
inline constexpr std::size_t kMessagesKept = 36;

// The session as an agent memory (id, provider, title, workspace, source_path,
// started_at, updated_at, imported_at, messages), or nothing when the file is
// missing, too large or unreadable, or holds no user message. Reading stops,
// giving nothing, when the hooks ask for a stop.
std::optional<json::object> parse_codex_session(const fs::path& file,
                                                const SessionIndexEntry* index_entry,
                                                const ScanHooks& hooks = {});

// How far into a log the listing looks for the first question.
inline constexpr std::size_t kTitleScanBytes = std::size_t{4} << 20;

// A session's first question as its title (cut as an imported memory's title is), for a
// session its index does not name; empty when the log's first kTitleScanBytes hold none.
std::string codex_session_title(const fs::path& file);

}  // namespace quillmoor::memory
