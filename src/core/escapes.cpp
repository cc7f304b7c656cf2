#include "core/escapes.h"

#include <cstdio>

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

void append_quoted_escaped(std::string& out, std::string_view text, bool escape_delete) {
  out += '"';
  // Runs of characters that need no escape go in whole.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool control = static_cast<unsigned char>(c) < 0x20 || (escape_delete && c == 0x7f);
    if (!control && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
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
