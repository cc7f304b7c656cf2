// The lines of a descriptor, read in blocks: the headless host's requests. A
// line ends at LF, which it does not keep; text after the last LF is a line too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::shell {

class InputLines {
 public:
  explicit InputLines(int fd, std::size_t block = 64 * 1024);

  // The next line, valid until the next call; nothing once the input has ended
  // (or cannot be read any more).
  std::optional<std::string_view> next();

 private:
  int fd_;
  std::size_t block_;
  std::string buffer_;
  std::size_t start_ = 0;     // where the next line begins in buffer_
  std::size_t searched_ = 0;  // buffer_ holds no LF from start_ up to here
  bool ended_ = false;
};

}  // namespace quillmoor::shell
