// Letter case of ASCII only, whatever the locale: for protocol names, tags, file
// extensions and header names, where "İ" or "ß" must never match an ASCII letter.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace quillmoor::core {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_lower(c); });
  return out;
}

// `out` becomes `text` in lower case, reusing its buffer.
inline void ascii_lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  std::transform(text.begin(), text.end(), out.begin(), [](char c) { return ascii_lower(c); });
}

constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// Whether `text` starting at `at` holds `lower` (given in lower case), letter case ignored.
constexpr bool ascii_match_at(std::string_view text, std::size_t at, std::string_view lower) {
  return at <= text.size() && text.size() - at >= lower.size() &&
         ascii_equal_ignoring_case(text.substr(at, lower.size()), lower);
}

}  // namespace quillmoor::core
