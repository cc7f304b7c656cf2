/*
 * Splits a descriptor's bytes into LF-ended lines held in one growing buffer. next() reads another
 * block only when no whole line is left, so each returned view stays valid until the following
 * call.
 */
#include "shell/input_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillmoor::shell {

InputLines::InputLines(int fd, std::size_t block) : fd_(fd), block_(block) {}

std::optional<std::string_view> InputLines::next() {
  for (;;) {
    const char* data = buffer_.data();
    // Starting at searched_ skips bytes already known to hold no LF, so a long line spanning many
    // blocks is not scanned again.
    if (const void* end = std::memchr(data + searched_, '\n', buffer_.size() - searched_)) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(end) - data);
      const std::string_view line(data + start_, at - start_);
      start_ = searched_ = at + 1;
      return line;
    }
    if (ended_) {
      if (start_ == buffer_.size()) return std::nullopt;
      const std::string_view line(data + start_, buffer_.size() - start_);
      start_ = searched_ = buffer_.size();
      return line;
    }
    // The unfinished line moves to the front once; the next block joins it there.
    buffer_.erase(0, start_);
    start_ = 0;
    searched_ = buffer_.size();
    const std::size_t had = buffer_.size();
    buffer_.resize(had + block_);
    ssize_t got;
    do {
      got = ::read(fd_, buffer_.data() + had, block_);
    } while (got < 0 && errno == EINTR);
    // An error counts as end of input, and the bytes already held become the last line.
    buffer_.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got <= 0) ended_ = true;
  }
}

}  // namespace quillmoor::shell
