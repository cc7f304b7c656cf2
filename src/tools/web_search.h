// The web search: the search service's RSS feed, read into at most eight results.
// The service's address is QUILLMOOR_SEARCH_URL when set, else the public endpoint;
// either way it passes the public-address guard like any other address.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor::tools {

inline constexpr const char* DEFAULT_SEARCH_URL = "https://www.bing.com/search";
inline constexpr std::size_t MAX_SEARCH_BODY_BYTES = 524288;
inline constexpr std::size_t MAX_QUERY_CHARS = 200;
inline constexpr std::size_t SEARCH_ITEMS = 8;
inline constexpr std::size_t MAX_SUMMARY_CHARS = 420;
inline constexpr const char* SEARCH_ACCEPT = "application/rss+xml,application/xml,text/xml;q=0.9";

std::string search_web(std::string_view query);

// UTF-8 percent-encoding of every byte but ASCII letters, digits and "_.-~"; a blank as "+".
std::string form_encode(std::string_view text);

}  // namespace quillmoor::tools
