#include "agent/toml_reader_guard.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace quillmoor::agent {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t'; }
bool is_ascii_line_space(char c) { return is_ascii_space(c) || c == '\n' || c == '\r'; }
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The length of the UTF-8 sequence that starts with `lead` (the text is valid UTF-8).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string unicode_escape(std::string_view sequence) {
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(sequence[i]));
  };
  std::uint32_t code = 0;
  switch (sequence.size()) {
    case 2:
      code = (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
      break;
    case 3:
      code = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
      break;
    default:
      code = (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
  char escape[12];
  if (code <= 0xFFFF) {
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
  } else {
    std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(code));
  }
  return escape;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) { out_.reserve(text.size()); }

  std::optional<std::string> run() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '#') {
        copy_until_line_end();
        continue;
      }
      if (value_start_) {
        const Start start = start_value(c);
        if (start == Start::refused) return std::nullopt;
        if (start == Start::passed) continue;
      }
      if (c == '"' || c == '\'') {
        if (!string()) return std::nullopt;
        continue;
      }
      if (!is_ascii(c)) return std::nullopt;
      if (c == '=') {
        value_start_ = true;
      } else if (c == ',' && in('[')) {
        value_start_ = true;
      } else if ((c == ']' && in('[')) || (c == '}' && in('{'))) {
        nesting_.pop_back();
      }
      copy(1);
    }
    return std::move(out_);
  }

 private:
  bool in(char bracket) const { return !nesting_.empty() && nesting_.back() == bracket; }

  // Where a value may begin: white space (line ends too inside an array) is
  // passed, an array or inline table opens, a quote begins a string, and
  // anything else is a bare value (number, date, boolean) up to the next
  // terminator. A quote inside a bare value is part of it for the reader, so a
  // non-ASCII character there is refused.
  enum class Start { passed, string, refused };
  Start start_value(char c) {
    if (c == ' ' || c == '\t' || ((c == '\n' || c == '\r') && in('['))) {
      copy(1);
      return Start::passed;
    }
    value_start_ = false;
    if (c == '[' || c == '{') {
      nesting_.push_back(c);
      value_start_ = c == '[';
      copy(1);
      return Start::passed;
    }
    if (c == '"' || c == '\'') return Start::string;
    while (at_ < text_.size()) {
      const char next = text_[at_];
      if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == ',' ||
          next == ']' || next == '}' || next == '#') {
        break;
      }
      if (!is_ascii(next)) return Start::refused;
      copy(1);
    }
    return Start::passed;
  }

  // A string from its opening quotes on.
  bool string() {
    const char quote = text_[at_];
    const bool multi_line = text_.substr(at_, 3) == std::string(3, quote);
    copy(multi_line ? 3 : 1);
    return quote == '"' ? basic_string(multi_line) : literal_string(quote, multi_line);
  }

  void copy(std::size_t count) {
    out_.append(text_.substr(at_, count));
    at_ += count;
  }

  void copy_until_line_end() {
    std::size_t end = text_.find('\n', at_);
    copy(end == std::string_view::npos ? text_.size() - at_ : end - at_);
  }

  // Copies the rest of a string after its opening quotes. Closing quotes run
  // up to five long in a multi-line string: the last three close it.
  bool literal_string(char quote, bool multi_line) {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '\n' && !multi_line) return true;  // unterminated: the reader stops here
      if (c == quote && (!multi_line || text_.substr(at_, 3) == std::string(3, quote))) {
        while (at_ < text_.size() && text_[at_] == quote) copy(1);
        return true;
      }
      copy(1);
    }
    return true;
  }

  bool basic_string(bool multi_line) {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '\n' && !multi_line) return true;
      if (c == '"' && (!multi_line || text_.substr(at_, 3) == "\"\"\"")) {
        while (at_ < text_.size() && text_[at_] == '"') copy(1);
        return true;
      }
      if (c != '\\') {
        copy(1);
        continue;
      }
      copy(1);
      if (!multi_line) {
        if (at_ < text_.size() && is_ascii(text_[at_])) copy(1);
        continue;
      }
      if (!line_ending_backslash()) return false;
    }
    return true;
  }

  // After a backslash in a multi-line string: an escape, or a backslash that
  // ends its line and swallows the white space up to the next character.
  bool line_ending_backslash() {
    std::size_t after = at_;
    while (after < text_.size() && is_ascii_space(text_[after])) ++after;
    if (after < text_.size() && !is_ascii(text_[after])) return false;
    if (after == text_.size() || (text_[after] != '\n' && text_[after] != '\r')) {
      if (at_ < text_.size())
        copy(1);  // an ordinary escape such as \" or \\ (checked by the reader)
      return true;
    }
    while (at_ < text_.size() && is_ascii_line_space(text_[at_])) copy(1);
    if (at_ < text_.size() && !is_ascii(text_[at_])) {
      std::size_t length = sequence_length(static_cast<unsigned char>(text_[at_]));
      if (at_ + length > text_.size()) return false;
      out_ += unicode_escape(text_.substr(at_, length));
      at_ += length;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string out_;
  bool value_start_ = false;   // a value may begin at the next character
  std::vector<char> nesting_;  // open arrays and inline tables
};

}  // namespace

std::optional<std::string> toml_text_for_reader(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace quillmoor::agent
