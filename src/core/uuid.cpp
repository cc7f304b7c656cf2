/*
 * Makes a random version-4 UUID from 16 libsodium bytes once ensure_sodium has run. It sets the
 * version and variant bits, then writes the bytes as lower-case hex.
 */
#include "core/uuid.h"

#include "core/sodium.h"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace quillmoor::core {

std::string new_uuid() {
  ensure_sodium();
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, which gives 8-4-4-4-12 groups: 32 digits plus 4
    // dashes is 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace quillmoor::core
