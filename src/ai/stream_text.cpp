/*
 * Reads text out of answer members that should hold text, treating anything absent or of the wrong
 * shape as empty text instead of failing.
 */
#include "ai/stream_text.h"

#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::ai {

std::string scalar_text(const json::value* value) {
  if (value == nullptr || value->is_null() || value->is_array() || value->is_object()) return "";
  return core::as_text(*value);
}

std::string content_text(const json::value* value) {
  // A string content is returned as it is. In an array, elements that are not objects are skipped.
  if (value == nullptr || !value->is_array()) return scalar_text(value);
  std::string text;
  for (const json::value& part : value->get_array()) {
    if (part.is_object()) text += scalar_text(core::member(part.get_object(), "text"));
  }
  return text;
}

}  // namespace quillmoor::ai
