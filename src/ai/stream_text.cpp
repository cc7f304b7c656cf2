#include "ai/stream_text.h"

#include <unicode/ustring.h>

#include <vector>

#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::ai {

std::string utf8_lossy(std::string_view bytes) {
  if (core::is_valid_utf8(bytes)) return std::string(bytes);
  // Through UTF-16 with ICU's substitution, which replaces maximal invalid subparts.
  std::vector<UChar> wide(bytes.size() + 1);
  int32_t wide_length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return "";
  std::string out(static_cast<std::size_t>(wide_length) * 3 + 1, '\0');
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, wide.data(), wide_length,
              &status);
  if (U_FAILURE(status)) return "";
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

std::string scalar_text(const json::value* value) {
  if (value == nullptr || value->is_null() || value->is_array() || value->is_object()) return "";
  return core::as_text(*value);
}

std::string content_text(const json::value* value) {
  if (value == nullptr || !value->is_array()) return scalar_text(value);
  std::string text;
  for (const json::value& part : value->get_array()) {
    if (part.is_object()) text += scalar_text(core::member(part.get_object(), "text"));
  }
  return text;
}

}  // namespace quillmoor::ai
