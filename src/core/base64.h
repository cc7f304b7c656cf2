// Standard Base64 (RFC 4648, padded, no line breaks), by libsodium.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::core {

std::string base64_encode(std::string_view bytes);
// Strict decoding: padding required, no characters outside the alphabet. Nothing
// when the text is not valid Base64.
std::optional<std::string> base64_decode(std::string_view text);
// Forgiving decoding, for values written by other programs: characters outside the
// alphabet are passed over, a fill counts only after two data characters of a group
// and ends the text once it completes the group. Nothing when a group is left
// unfinished.
std::optional<std::string> base64_decode_lenient(std::string_view text);

}  // namespace quillmoor::core
