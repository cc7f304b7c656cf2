// What stays on this computer when the data folder is synced to another one with
// Syncthing: the program keeps a `.stignore` in the data folder that leaves out the
// lock, the log, the page's browser storage, the backups (each computer keeps its own
// 30, so two computers never prune each other's), the account, the model settings and
// the assistant's conversations, and every half-written file.
#pragma once

#include <filesystem>
#include <string>

namespace quillmoor::platform {

// The first line of the file the program writes; a `.stignore` without it is the
// user's own and is left as it is.
inline constexpr const char* SYNC_IGNORE_MARK =
    "// Quillmoor记事本: files of this computer only (the program rewrites this file; "
    "remove this line to keep your own)";

std::string sync_ignore_text();

// Writes `.stignore` into `data_root` when it is missing or still the program's own
// and out of date. Failures are left to the caller.
void keep_sync_ignore(const std::filesystem::path& data_root);

}  // namespace quillmoor::platform
