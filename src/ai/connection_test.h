#pragma once

#include "core/json.h"

namespace quillmoor::ai {

// Asks the configured model for a fixed short answer: {message (its first 100
// characters), provider, model}. The provider's failure reaches the caller.
json::object try_connection(const json::object& ai_config);

}  // namespace quillmoor::ai
