// Where a text made piece by piece goes: each piece in order, valid only during the call.
#pragma once

#include <functional>
#include <string_view>

namespace quillmoor::core {

using TextSink = std::function<void(std::string_view piece)>;

}  // namespace quillmoor::core
