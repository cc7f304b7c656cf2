// Protection of the model API key at rest. Only the protected text is ever stored;
// it opens only with this user's master key (kept in the Secret Service, or in a
// key file readable by the user alone), so a copy of the data without that key
// cannot recover the secret.
#pragma once

#include <string>
#include <string_view>

namespace quillmoor::platform {

// Standard Base64 of an opaque, versioned blob; empty text for an empty secret.
// Creates the master key on first use. Throws a system failure when no key store
// can keep it.
std::string protect_secret(std::string_view plain);

// The plain secret; empty text for empty input. Throws UserError with
// "API Key 加密数据已损坏" for text that is not strict Base64, and with
// "无法解密 API Key，请重新填写" for Base64 that this user's key cannot open (not one
// of our blobs, cut short, sealed with another key).
std::string unprotect_secret(std::string_view protected_text);

}  // namespace quillmoor::platform
