#include "account/avatar_files.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "core/sodium.h"
#include "platform/path_inside.h"

namespace quillmoor::account {

namespace {

constexpr std::size_t kMaxPlainIdLength = 64;

}  // namespace

std::string avatar_stem(std::string_view id) {
  const bool plain = !id.empty() && id.size() <= kMaxPlainIdLength &&
                     std::all_of(id.begin(), id.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_' || c == '-';
                     });
  if (plain) return std::string(id);
  core::ensure_sodium();
  std::array<unsigned char, 16> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(id.data()), id.size(), nullptr, 0);
  std::array<char, 2 * 16 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return hex.data();
}

void delete_old_avatar(const fs::path& avatar_dir, const std::string& stored,
                       const std::optional<fs::path>& keep) {
  if (stored.empty()) return;
  const std::optional<fs::path> inside = platform::real_path_inside(fs::path(stored), avatar_dir);
  if (!inside) return;
  const fs::path& real = *inside;
  std::error_code ec;
  if (keep && real == fs::weakly_canonical(*keep, ec)) return;
  if (fs::is_directory(real, ec)) return;
  fs::remove(real, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw std::system_error(ec, "remove " + real.string());
  }
}

}  // namespace quillmoor::account
