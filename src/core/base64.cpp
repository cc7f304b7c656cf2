#include "core/base64.h"

#include <sodium.h>

namespace quillmoor::core {

namespace {

constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

int base64_digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // The encoded length counts the terminating NUL that libsodium writes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), kVariant);
  out.resize(out.size() - 1);
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters to ignore, and the parse must stop exactly at the end: libsodium
  // otherwise accepts a valid prefix followed by anything.
  const int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                                   text.data(), text.size(), nullptr, &length, &end, kVariant);
  if (rc != 0 || end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

std::optional<std::string> base64_decode_lenient(std::string_view text) {
  std::string out;
  int quad_pos = 0;  // data characters seen in the current group of four
  int pads = 0;      // "=" seen since the last data character
  unsigned acc = 0;
  for (unsigned char c : text) {
    if (c == '=') {
      // A fill only counts after two data characters of a group; once it
      // completes the group, the rest of the text is not read.
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) return out;
      continue;
    }
    const int digit = base64_digit(c);
    if (digit < 0) continue;
    pads = 0;
    acc = (acc << 6) | static_cast<unsigned>(digit);
    switch (quad_pos) {
      case 0:
        quad_pos = 1;
        break;
      case 1:
        out.push_back(static_cast<char>((acc >> 4) & 0xFF));
        acc &= 0x0F;
        quad_pos = 2;
        break;
      case 2:
        out.push_back(static_cast<char>((acc >> 2) & 0xFF));
        acc &= 0x03;
        quad_pos = 3;
        break;
      default:
        out.push_back(static_cast<char>(acc & 0xFF));
        acc = 0;
        quad_pos = 0;
        break;
    }
  }
  if (quad_pos != 0) return std::nullopt;
  return out;
}

}  // namespace quillmoor::core
