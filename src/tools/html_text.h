// Readable text out of HTML, for fetched pages and search summaries: paragraph-like
// tags become line feeds, script, style and noscript are dropped, character references
// are decoded, and runs of blanks and of empty lines are squeezed.
#pragma once

#include <string>
#include <string_view>

namespace quillmoor::tools {

std::string strip_html(std::string_view html);

// HTML character references (named and numeric) decoded once; all else unchanged.
std::string decode_html_references(std::string_view text);

// Every run of three or more line feeds as two.
std::string squeeze_empty_lines(std::string_view text);

// Text in a named charset as UTF-8 (UTF-8 when the name is empty or unknown), with
// U+FFFD for what cannot be decoded.
std::string decode_charset(std::string_view bytes, std::string_view charset);

}  // namespace quillmoor::tools
