/*
 * Seals and opens the API key with libsodium's XChaCha20-Poly1305 under the user's master key.
 * protect_secret writes a blob of version byte, key store byte, random nonce and sealed text, then
 * Base64-encodes it. unprotect_secret checks the layout, finds the key for the recorded store and
 * opens the text. Each master key is wiped once used.
 */
#include "platform/secrets.h"
#include "core/sodium.h"

#include <sodium.h>

#include <stdexcept>

#include "core/base64.h"
#include "core/text.h"
#include "core/user_error.h"
#include "platform/master_key.h"

namespace quillmoor::platform {

namespace {

// Blob: version, key store, nonce, then the sealed secret with its tag. The first two
// bytes are authenticated along with the secret.
constexpr unsigned char kVersion = 1;
constexpr std::size_t kHeaderBytes = 2;
// With libsodium's 24-byte nonce and 16-byte tag, a 10-byte secret makes a 2 + 24 + 10 + 16 =
// 52-byte blob.
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

constexpr const char* kDamaged = "API Key 加密数据已损坏";
constexpr const char* kCannotDecrypt = "无法解密 API Key，请重新填写";

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string protect_secret(std::string_view plain) {
  // An empty secret stays empty, so no master key is created for it.
  if (plain.empty()) return "";
  core::ensure_sodium();
  MasterKey key = current_master_key();

  std::string blob(kHeaderBytes + kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kVersion;
  out[1] = static_cast<unsigned char>(key.store);
  randombytes_buf(out + kHeaderBytes, kNonceBytes);
  unsigned long long sealed = 0;
  // The two header bytes are the associated data, so changing the version or store byte makes
  // opening fail.
  crypto_aead_xchacha20poly1305_ietf_encrypt(out + kHeaderBytes + kNonceBytes, &sealed,
                                             bytes_of(plain), plain.size(), out, kHeaderBytes,
                                             nullptr, out + kHeaderBytes, bytes_of(key.bytes));
  sodium_memzero(key.bytes.data(), key.bytes.size());
  return core::base64_encode(blob);
}

std::string unprotect_secret(std::string_view protected_text) {
  if (protected_text.empty()) return "";
  // Only text that is not Base64 at all is damaged; whatever decodes but does not
  // open (cut short, another version, garbage) asks the user to enter the key again.
  auto blob = core::base64_decode(protected_text);
  if (!blob) throw UserError(kDamaged);
  // Anything under 42 bytes cannot hold even an empty sealed secret.
  if (blob->size() < kHeaderBytes + kNonceBytes + kTagBytes) throw UserError(kCannotDecrypt);
  const auto* in = bytes_of(*blob);
  const auto store = static_cast<KeyStore>(in[1]);
  // The store byte is checked against the known values before it picks a key.
  if (in[0] != kVersion || (store != KeyStore::secret_service && store != KeyStore::key_file)) {
    throw UserError(kCannotDecrypt);
  }

  core::ensure_sodium();
  auto key = find_master_key(store);
  if (!key) throw UserError(kCannotDecrypt);
  const std::size_t sealed_size = blob->size() - kHeaderBytes - kNonceBytes;
  // For the 52-byte blob, 26 bytes are sealed and 10 of them are plain text.
  std::string plain(sealed_size - kTagBytes, '\0');
  unsigned long long opened = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(plain.data()), &opened, nullptr,
      in + kHeaderBytes + kNonceBytes, sealed_size, in, kHeaderBytes, in + kHeaderBytes,
      bytes_of(key->bytes));
  sodium_memzero(key->bytes.data(), key->bytes.size());
  if (rc != 0) throw UserError(kCannotDecrypt);
  plain.resize(opened);
  // Text that opens but is not UTF-8 is treated as damaged rather than returned.
  if (!core::is_valid_utf8(plain)) throw UserError(kDamaged);
  return plain;
}

}  // namespace quillmoor::platform
