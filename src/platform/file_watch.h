// Tells when a file in a folder was written or replaced by anyone: a thread that
// waits on inotify for the folder and calls back with the name of the file.
// Without inotify (or a folder it cannot watch) it watches nothing; the caller's
// own checks still see every change, only later.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/unique_fd.h"

namespace quillmoor::platform {

class FileWatch {
 public:
  using Changed = std::function<void(const std::string& file_name)>;
  // Watches `folder` for files closed after writing, moved in or deleted; `changed`
  // runs on the watch's own thread.
  FileWatch(const std::filesystem::path& folder, Changed changed);
  // Stops the thread and waits for a callback that is running.
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool watching() const { return inotify_.valid(); }

 private:
  void run(std::stop_token stop);

  Changed changed_;
  core::UniqueFd inotify_;
  core::UniqueFd wake_;  // an eventfd that ends the thread
  std::jthread thread_;
};

}  // namespace quillmoor::platform
