#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::agent {

// The text handed to the TOML reader, or nothing when it cannot be a TOML
// document. toml++ 3.3 asks whether a non-ASCII character is white space in a
// few places and its table has no answer for most of them (undefined
// behaviour). Outside strings and comments such a character is an error
// anyway, and so is one right after a backslash in a multi-line string; the
// first character after a line-ending backslash is the one place where it is
// valid, and there it is written as its \u escape, which means the same.
std::optional<std::string> toml_text_for_reader(std::string_view text);

}  // namespace quillmoor::agent
