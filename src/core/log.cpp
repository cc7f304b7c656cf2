#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "core/time_stamp.h"

namespace quillmoor::core {

namespace {

std::mutex log_mutex;
std::filesystem::path log_path;  // empty: events are dropped

}  // namespace

void set_log_file(const std::filesystem::path& path) {
  std::lock_guard lock(log_mutex);
  log_path = path;
}

void log_event(std::string_view message) {
  try {
    std::string line = "[" + now_text() + "] ";
    line.append(message);
    line.push_back('\n');

    // Held across the write so this process's lines never interleave; other
    // processes are kept apart by O_APPEND with one write per line.
    std::lock_guard lock(log_mutex);
    if (log_path.empty()) return;
    std::error_code ec;
    if (log_path.has_parent_path()) std::filesystem::create_directories(log_path.parent_path(), ec);
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
  } catch (...) {
    // Logging must never be the reason an operation fails.
  }
}

}  // namespace quillmoor::core
