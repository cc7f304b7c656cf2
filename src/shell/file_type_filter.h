// File-type filters of open and save dialogs, written as "图片 (*.png;*.jpg)".
#pragma once

#include <string>
#include <vector>

namespace quillmoor::shell {

struct FileTypeFilter {
  std::string name;                   // the whole text, shown to the user
  std::vector<std::string> patterns;  // shell patterns matched case-insensitively
};

// The patterns are those in the last parentheses, split at ';' (blanks around
// each dropped); a text without patterns matches every file ("*").
FileTypeFilter parse_file_type(const std::string& text);

// A glob pattern that matches ASCII letters in either case: "*.png" → "*.[pP][nN][gG]".
std::string case_insensitive_glob(const std::string& pattern);

}  // namespace quillmoor::shell
