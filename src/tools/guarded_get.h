// One GET of the web tools: through the public-address guard, with redirects followed
// by hand (each target checked again, at most ten in a row), every dialled address
// checked once more as the connection is made, and the body read with a hard cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "tools/public_url.h"

namespace quillmoor::tools {

inline constexpr const char* TOOL_USER_AGENT = "QuillmoorNotebook/1.0 read-only-agent-tool";
inline constexpr std::chrono::seconds WEB_TIMEOUT{15};
inline constexpr int MAX_REDIRECTS = 10;

// The messages of one tool for failures while sending or waiting.
struct GetFailureTexts {
  std::string status_prefix;   // followed by "（HTTP {code}）"
  std::string connect_prefix;  // followed by the reason, cut to 160 characters
  std::string timeout;
  std::string too_large;
};

struct GetResult {
  std::string content_type;  // lower case; "" when missing
  std::string body;
};

// `first` has passed the guard already. Throws UserError with the tool's messages, or the
// guard's message for a refused redirect or a refused connection.
// `check_content_type` runs on the final answer before its body is read.
GetResult guarded_get(const PublicTarget& first, std::string_view accept, std::size_t body_limit,
                      const GetFailureTexts& texts,
                      void (*check_content_type)(const std::string&) = nullptr);

}  // namespace quillmoor::tools
