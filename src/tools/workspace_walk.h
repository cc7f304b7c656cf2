// The search walk over a workspace folder: depth-first, each folder's own files
// first in listing order, then its subfolders. Skipped and hidden subfolders are not
// entered, links are never followed (a link to a file is passed over uncounted), and
// the walk stops after a set number of files. Folders are opened relative to their
// parent without following links, so the walk cannot be led out of the folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillmoor::tools {

inline constexpr std::size_t MAX_WALK_FILES = 600;

struct WalkedFile {
  int folder_fd;              // the open folder that holds the file
  std::string_view name;      // the file's name in that folder
  std::string_view relative;  // its workspace-relative path, forward slashes
};

// Calls `visit` for each counted file; `visit` returns false to end the walk.
// `folder_fd` is an open folder whose workspace-relative path is `relative`.
void walk_workspace(int folder_fd, const std::string& relative,
                    const std::function<bool(const WalkedFile&)>& visit,
                    std::size_t max_files = MAX_WALK_FILES);

}  // namespace quillmoor::tools
