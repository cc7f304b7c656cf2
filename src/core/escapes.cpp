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
  for (char c : text) {
    if (std::optional<std::string_view> escape = short_escape(c)) {
      out += *escape;
    } else if (static_cast<unsigned char>(c) < 0x20 || (escape_delete && c == 0x7f)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace quillmoor::core
