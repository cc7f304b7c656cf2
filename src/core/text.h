// Text measured and changed in Unicode code points; case and white space by ICU.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor::core {

// The code point at `at` in UTF-8 text, moving `at` past it; U+FFFD for an
// ill-formed sequence, which then counts as one unit so broken text still moves on.
char32_t code_point_at(std::string_view text, std::size_t& at);

// Number of code points of UTF-8 text.
std::size_t cp_length(std::string_view text);
// The first `limit` code points.
std::string cp_cut(std::string_view text, std::size_t limit);

// Full Unicode lower-case mapping (root locale), as a user would expect: "İ" → "i̇".
std::string unicode_lower(std::string_view text);

// Whether the code point is white space: space separators and the white-space,
// paragraph and segment separator classes (tab, line feed, U+3000 among them).
bool is_unicode_space(char32_t cp);
// Unicode white space removed at both ends.
std::string trim_unicode(std::string_view text);
// Every run of Unicode white space as one blank, and none at either end.
std::string single_blanks(std::string_view text);

// Control characters (C0, DEL, C1) and the line and paragraph separators written as
// visible escapes ("\n", "\t", "\x1b", "\u2028"), so text from outside, such as a
// file name, always shows on one line as what it is.
std::string escape_controls(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quillmoor::core
