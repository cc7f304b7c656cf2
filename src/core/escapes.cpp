#include "core/escapes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quillmoor::core {

std::optional<std::string_view> short_escape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      return std::nullopt;
  }
}

namespace {

bool needs_escape(char c, bool escape_delete) {
  return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' ||
         (escape_delete && c == 0x7f);
}

// Whether any of the eight bytes of `word` needs an escape, tested at once: most
// text has none, and is then passed over eight bytes at a time.
bool word_needs_escape(std::uint64_t word, bool escape_delete) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  auto has_zero_byte = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  const bool below_space = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
  return below_space || has_zero_byte(word ^ (kOnes * '"')) ||
         has_zero_byte(word ^ (kOnes * '\\')) ||
         (escape_delete && has_zero_byte(word ^ (kOnes * 0x7f)));
}

}  // namespace

void append_quoted_escaped(std::string& out, std::string_view text, bool escape_delete) {
  out += '"';
  // Runs of characters that need no escape go in whole.
  std::size_t plain = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!word_needs_escape(word, escape_delete)) {
        i += 8;
        continue;
      }
    }
    const char c = text[i];
    if (!needs_escape(c, escape_delete)) {
      ++i;
      continue;
    }
    out.append(text.substr(plain, i - plain));
    plain = ++i;
    if (std::optional<std::string_view> escape = short_escape(c)) {
      out += *escape;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

}  // namespace quillmoor::core
