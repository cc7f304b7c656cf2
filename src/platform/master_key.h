// The per-user master key that seals protected secrets, and where it lives: the
// desktop's Secret Service when one answers in time, else a 0600 file in the user's
// configuration folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmoor::platform {

inline constexpr std::size_t MASTER_KEY_BYTES = 32;

// The stores, by the number a protected blob records, so that a secret sealed
// with one store's key is opened with that same key later.
enum class KeyStore : unsigned char { secret_service = 1, key_file = 2 };

struct MasterKey {
  KeyStore store;
  std::string bytes;  // MASTER_KEY_BYTES long
};

// How long a Secret Service may take to answer before the key file is used.
inline constexpr std::chrono::milliseconds SECRET_SERVICE_TIMEOUT{3000};

// The key new secrets are sealed with: an existing one (Secret Service first, then
// the key file), else a new random key put into the Secret Service, or into the key
// file when no Secret Service takes it. Throws a system failure when neither can.
MasterKey current_master_key();

// The key kept in `store`; nothing when the store has none, does not answer or
// holds something that is not a key.
std::optional<MasterKey> find_master_key(KeyStore store);

// $XDG_CONFIG_HOME/QuillmoorNotebook/master.key
std::filesystem::path master_key_file();

}  // namespace quillmoor::platform
