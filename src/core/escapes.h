// Backslash escapes, as the JSON, TOML and desktop-entry writers share them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::core {

// The two-character escape of a quote, a backslash or one of the control
// characters \b \t \n \f \r; nothing for any other character.
std::optional<std::string_view> short_escape(char c);

// `text` in double quotes, with the short escapes and every other control
// character as \u00XX (DEL too when `escape_delete`): a JSON string, and a
// TOML basic string with `escape_delete`.
void append_quoted_escaped(std::string& out, std::string_view text, bool escape_delete = false);

}  // namespace quillmoor::core
