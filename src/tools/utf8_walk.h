// Stepping through well-formed UTF-8 one code point at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmoor::tools {

// The code point at `at` in well-formed UTF-8; `at` moves past it.
inline char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    at += 1;
    return lead;
  }
  if (lead < 0xE0 && at + 1 < text.size()) {
    const char32_t cp = ((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F);
    at += 2;
    return cp;
  }
  if (lead < 0xF0 && at + 2 < text.size()) {
    const char32_t cp =
        ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
    at += 3;
    return cp;
  }
  if (at + 3 < text.size()) {
    const char32_t cp = ((lead & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) |
                        ((byte(at + 2) & 0x3F) << 6) | (byte(at + 3) & 0x3F);
    at += 4;
    return cp;
  }
  at = text.size();  // a cut sequence at the very end
  return 0xFFFD;
}

}  // namespace quillmoor::tools
