// The workspace tools: list a folder, read a window of lines of a text file, and
// search file names and contents. Each answers with a plain Chinese text for the
// model, or throws UserError with the message the page shows. Nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor::tools {

inline constexpr std::size_t MAX_LISTED_ENTRIES = 200;
inline constexpr std::uintmax_t MAX_READ_BYTES = 1048576;
inline constexpr std::int64_t DEFAULT_READ_LINES = 240;
inline constexpr std::int64_t MAX_READ_LINES = 400;
inline constexpr std::size_t MAX_READ_OUTPUT_CHARS = 24000;
inline constexpr std::size_t MAX_SEARCH_RESULTS = 60;
inline constexpr std::uintmax_t MAX_SEARCHED_BYTES = 524288;
inline constexpr std::size_t MAX_SNIPPET_CHARS = 220;

std::string list_workspace(std::string_view root, std::string_view path = ".");
// A start or end of 0 takes its default (1; start + 239).
std::string read_workspace_file(std::string_view root, std::string_view path,
                                std::int64_t start_line = 1, std::int64_t end_line = 240);
std::string search_workspace(std::string_view root, std::string_view query,
                             std::string_view path = ".");

}  // namespace quillmoor::tools
