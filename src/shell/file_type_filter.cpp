/*
 * Parses a dialog filter label into its name and glob patterns, and rewrites a glob so that ASCII
 * letters match in either case.
 */
#include "shell/file_type_filter.h"

#include <cctype>

#include "core/json_rules.h"

namespace quillmoor::shell {

FileTypeFilter parse_file_type(const std::string& text) {
  FileTypeFilter filter{text, {}};
  // rfind takes the last parentheses, so "A (b) (*.md; *.txt)" gives the patterns "*.md" and
  // "*.txt" and ignores "(b)".
  std::size_t open = text.rfind('(');
  std::size_t close = text.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    std::string inside = text.substr(open + 1, close - open - 1);
    std::size_t start = 0;
    // The <= lets the piece after the last ';' be read; empty pieces from ";;" or a trailing ';'
    // are dropped below.
    while (start <= inside.size()) {
      std::size_t end = inside.find(';', start);
      if (end == std::string::npos) end = inside.size();
      std::string pattern = core::trimmed(inside.substr(start, end - start));
      if (!pattern.empty()) filter.patterns.push_back(pattern);
      start = end + 1;
    }
  }
  if (filter.patterns.empty()) filter.patterns.push_back("*");
  return filter;
}

std::string case_insensitive_glob(const std::string& pattern) {
  std::string glob;
  for (char c : pattern) {
    unsigned char u = static_cast<unsigned char>(c);
    // Only ASCII letters are bracketed; UTF-8 bytes of 0x80 and above pass through unchanged and
    // are never passed to isalpha.
    if (u < 0x80 && std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

}  // namespace quillmoor::shell
