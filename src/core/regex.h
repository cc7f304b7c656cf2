// Regular expressions over UTF-8 text (PCRE2 with UTF and UCP, so \w, \s and \b
// are Unicode-aware). Compiled once, usable from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::core {

struct RegexOptions {
  bool caseless = false;
  bool dotall = false;     // "." also matches line feeds
  bool multiline = false;  // ^ and $ at every line
};

struct RegexMatch {
  std::size_t begin = 0;  // byte offsets into the subject
  std::size_t end = 0;
  std::vector<std::optional<std::string>> groups;  // groups[0] is the whole match
};

class Regex {
 public:
  // Throws std::invalid_argument with PCRE2's message when the pattern is invalid.
  explicit Regex(std::string_view pattern, RegexOptions options = {});
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  std::optional<RegexMatch> search(std::string_view subject, std::size_t start = 0) const;
  bool matches_whole(std::string_view subject) const;
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  // Replaces every match by `replacement` taken literally.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmoor::core
