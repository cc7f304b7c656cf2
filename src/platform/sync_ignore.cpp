/*
 * Builds the program's .stignore text and keeps the data folder's copy current. The file starts
 * with SYNC_IGNORE_MARK; the lock file comes next, then fixed patterns.
 */
#include "platform/sync_ignore.h"

#include "core/files.h"
#include "platform/data_folder_lock.h"

namespace quillmoor::platform {

std::string sync_ignore_text() {
  std::string text = SYNC_IGNORE_MARK;
  text += "\n";
  // A leading "/" ties a pattern to the data folder's root, while "*.tmp" and the ".partial"
  // patterns match in any folder.
  text += "/";
  text += DataFolderLock::FILE_NAME;
  text +=
      "\n"
      "/desktop.log\n"
      "/desktop.log.*\n"
      "/webview\n"
      "/backups\n"
      "/auth.json\n"
      "/auth_corrupt_*\n"
      "/account\n"
      "/agent_config.toml\n"
      "/data/conversations\n"
      "/data/assistant_undo.json\n"
      "/data/recent_models.json\n"
      "/data/outside_undo.json\n"
      "/outside_tools.json\n"
      "*.tmp\n"
      "*.partial\n"
      ".*.partial\n";
  return text;
}

void keep_sync_ignore(const std::filesystem::path& data_root) {
  const std::filesystem::path file = data_root / ".stignore";
  const std::string wanted = sync_ignore_text();
  if (std::filesystem::exists(file)) {
    const std::string present = core::read_file(file);
    // A file without the mark is the user's and stays; an identical one is not rewritten. Read
    // errors reach the caller.
    if (!present.starts_with(SYNC_IGNORE_MARK) || present == wanted) return;
  }
  core::write_file_atomic(file, wanted);
}

}  // namespace quillmoor::platform
