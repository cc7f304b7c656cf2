// One writer per data folder: every process that opens the notebook holds an
// exclusive lock (flock) on a lock file in the data folder for as long as it runs.
// The kernel lets it go when the process ends, however it ends.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "core/unique_fd.h"

namespace quillmoor::platform {

class DataFolderLock {
 public:
  // Takes the lock of `folder` (created when missing) and writes this process's id
  // into the lock file. Nothing when another process holds it; `holder` then
  // receives that process's id (0 when it cannot be read). Throws std::system_error
  // when the lock file cannot be opened.
  static std::optional<DataFolderLock> acquire(const std::filesystem::path& folder,
                                               pid_t* holder = nullptr);
  // The lock file's name inside the data folder.
  static constexpr const char* FILE_NAME = ".quillmoor.lock";

 private:
  explicit DataFolderLock(core::UniqueFd fd) : fd_(std::move(fd)) {}
  core::UniqueFd fd_;
};

}  // namespace quillmoor::platform
