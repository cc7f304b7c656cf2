/*
 * Runs one thread that polls an inotify descriptor and an eventfd together and turns each batch of
 * inotify records into file names for the callback. The destructor requests a stop and then
 * signals the eventfd, so a poll blocked with no time-out returns and the join can finish.
 */
#include "platform/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace quillmoor::platform {

FileWatch::FileWatch(const std::filesystem::path& folder, Changed changed)
    : changed_(std::move(changed)) {
  inotify_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  wake_.reset(::eventfd(0, EFD_CLOEXEC));
  // On any setup failure inotify_ is reset, so watching() reports false and no thread is started.
  if (!inotify_.valid() || !wake_.valid() ||
      ::inotify_add_watch(inotify_.get(), folder.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) < 0) {
    inotify_.reset();
    return;
  }
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

FileWatch::~FileWatch() {
  if (thread_.joinable()) {
    thread_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woke = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
}

void FileWatch::run(std::stop_token stop) {
  alignas(inotify_event) std::array<char, 4096> buffer{};
  while (!stop.stop_requested()) {
    std::array<pollfd, 2> waits{{{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A wake from the destructor ends the loop even when inotify records are still waiting.
    if (waits[1].revents != 0) return;
    const ssize_t got = ::read(inotify_.get(), buffer.data(), buffer.size());
    if (got <= 0) continue;
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      // Each record is a fixed header followed by len bytes of zero-padded name; records for the
      // folder itself have no name and are skipped.
      const std::string name = event.len > 0 ? std::string(buffer.data() + at + sizeof event) : "";
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (!name.empty() && !stop.stop_requested()) changed_(name);
    }
  }
}

}  // namespace quillmoor::platform
