#include "assistant/stream_release.h"

#include "core/ascii.h"
#include "core/json_rules.h"

namespace quillmoor::assistant {

namespace {

constexpr std::string_view kOpeningTag = "<quillmoor_action>";

// The first opening tag at or after `from`, letter case ignored.
std::size_t find_opening_tag(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at + kOpeningTag.size() <= text.size(); ++at) {
    if (core::ascii_match_at(text, at, kOpeningTag)) return at;
  }
  return std::string_view::npos;
}

// The byte offset that lies `count` characters before the end (0 when the text is shorter).
std::size_t characters_before_end(std::string_view text, std::size_t count) {
  std::size_t at = text.size();
  while (count > 0 && at > 0) {
    --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    --count;
  }
  return at;
}

}  // namespace

std::string StreamRelease::feed(std::string_view piece) {
  raw_.append(piece);
  if (tag_seen_) return "";
  std::size_t safe_end;
  const std::size_t tag = find_opening_tag(raw_, searched_);
  if (tag != std::string_view::npos) {
    tag_seen_ = true;
    safe_end = tag;
  } else {
    // A tag that starts before here would already have been found.
    searched_ = raw_.size() >= kOpeningTag.size() ? raw_.size() - kOpeningTag.size() + 1 : 0;
    safe_end = characters_before_end(raw_, kOpeningTag.size());
  }
  if (safe_end <= visible_) return "";
  std::string released = raw_.substr(visible_, safe_end - visible_);
  visible_ = safe_end;
  return released;
}

std::string StreamRelease::last_piece(std::string_view clean_text) const {
  const std::string shown = core::trimmed(std::string_view(raw_).substr(0, visible_));
  if (!clean_text.starts_with(shown)) return "";
  return std::string(clean_text.substr(shown.size()));
}

}  // namespace quillmoor::assistant
