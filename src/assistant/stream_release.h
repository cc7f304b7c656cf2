// What of a streamed answer the page may see while it streams: nothing from
// the first action tag on, and never the last characters, which could be the
// start of one. At the end the rest of the clean answer follows in one piece.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor::assistant {

class StreamRelease {
 public:
  // Adds a piece of the answer; returns the text that may now be shown ("" for none).
  std::string feed(std::string_view piece);
  // The whole raw answer so far.
  const std::string& raw() const { return raw_; }
  // The last piece once the stream has ended: what `clean_text` holds after the
  // text already shown, or "" when it does not begin with that text.
  std::string last_piece(std::string_view clean_text) const;

 private:
  std::string raw_;
  std::size_t visible_ = 0;   // bytes of raw_ already released
  std::size_t searched_ = 0;  // where the next search for the opening tag starts
  bool tag_seen_ = false;
};

}  // namespace quillmoor::assistant
