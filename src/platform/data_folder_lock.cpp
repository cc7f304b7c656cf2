/*
 * Takes a non-blocking exclusive flock on the lock file in the data folder and, once it is held,
 * replaces the file's text with this process's id. When the lock is refused, the id the current
 * holder wrote is handed back instead.
 */
#include "platform/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

namespace quillmoor::platform {

namespace fs = std::filesystem;

namespace {

pid_t read_holder(int fd) {
  char text[32] = {};
  // Reads at most 31 bytes from offset 0, so the zeroed buffer keeps a terminator; empty,
  // unreadable, non-numeric or non-positive text gives 0.
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text, text + got, pid);
  return error == std::errc() && pid > 0 ? pid : 0;
}

}  // namespace

std::optional<DataFolderLock> DataFolderLock::acquire(const fs::path& folder, pid_t* holder) {
  fs::create_directories(folder);
  const fs::path file = folder / FILE_NAME;
  core::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "open " + file.string());
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      throw std::system_error(errno, std::generic_category(), "lock " + file.string());
    }
    if (holder != nullptr) *holder = read_holder(fd.get());
    return std::nullopt;
  }
  // The id of the holder, for the message a second process gives.
  const std::string pid = std::to_string(::getpid());
  // Truncating first stops a longer id from an earlier holder trailing the new one; the lock is
  // kept even when the id cannot be written.
  if (::ftruncate(fd.get(), 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
  }
  return DataFolderLock(std::move(fd));
}

}  // namespace quillmoor::platform
