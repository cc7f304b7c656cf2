// The page fetch: one public page as readable text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor::tools {

inline constexpr std::size_t MAX_PAGE_BYTES = 1048576;
inline constexpr std::size_t MAX_PAGE_TEXT_CHARS = 24000;
inline constexpr const char* PAGE_ACCEPT =
    "text/html,application/json,text/plain,application/xml;q=0.8";

std::string fetch_url(std::string_view url);

}  // namespace quillmoor::tools
