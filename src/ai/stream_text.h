// Small text rules the provider answers share: the text of a member that
// should hold text.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::ai {

// A text, number or boolean as text; absent, null, arrays and objects as empty text.
std::string scalar_text(const json::value* value);

// A message `content`: an array gives the concatenated `text` of its object
// elements; anything else its scalar text.
std::string content_text(const json::value* value);

}  // namespace quillmoor::ai
