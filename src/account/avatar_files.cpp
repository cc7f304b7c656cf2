/*
 * Checks, copies and places avatar pictures and deletes replaced ones. A chosen file passes
 * check_avatar_source, stage_avatar_copy copies it to a hidden ".part" file with a new uuid name
 * in the avatar folder, and place_avatar renames that copy to the name avatar_stem derives from
 * the account id. delete_old_avatar later removes the previous file once it resolves inside the
 * folder and is not the kept one.
 */
#include "account/avatar_files.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "core/files.h"
#include "core/scope_exit.h"
#include "core/sodium.h"
#include "core/text.h"
#include "core/user_error.h"
#include "core/uuid.h"
#include "platform/path_inside.h"
#include "platform/picture_file.h"

namespace quillmoor::account {

namespace {

// Longer ids are hashed even when every character is plain, so a stem never exceeds 64 characters.
constexpr std::size_t kMaxPlainIdLength = 64;
constexpr const char* kWrongPictureType = "请选择 PNG、JPG、WEBP 或 BMP 图片";
constexpr const char* kPictureTooLarge = "头像图片不能超过 10 MB";
constexpr std::array<std::string_view, 5> kPictureExtensions = {".png", ".jpg", ".jpeg", ".webp",
                                                                ".bmp"};

// This runs only as failure cleanup while the first error propagates, so its own error is ignored.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

std::string avatar_stem(std::string_view id) {
  // Only ASCII letters, digits, '_' and '-' keep the id as it is; an id containing '/', '.' or a
  // space is hashed instead.
  const bool plain = !id.empty() && id.size() <= kMaxPlainIdLength &&
                     std::all_of(id.begin(), id.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_' || c == '-';
                     });
  if (plain) return std::string(id);
  core::ensure_sodium();
  // A 16-byte BLAKE2b digest becomes 32 hex digits; sodium_bin2hex also writes a terminating zero,
  // hence 33 bytes.
  std::array<unsigned char, 16> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(id.data()), id.size(), nullptr, 0);
  std::array<char, 2 * 16 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return hex.data();
}

std::string check_avatar_source(const fs::path& source) {
  const std::string extension = core::unicode_lower(source.extension().string());
  if (std::find(kPictureExtensions.begin(), kPictureExtensions.end(), extension) ==
      kPictureExtensions.end()) {
    throw UserError(kWrongPictureType);
  }
  // The content must be a picture too, whatever the name says.
  switch (platform::check_picture_file(source)) {
    case platform::PictureCheck::too_large:
      throw UserError(kPictureTooLarge);
    case platform::PictureCheck::not_a_picture:
      throw UserError(kWrongPictureType);
    case platform::PictureCheck::picture:
      break;
  }
  return extension;
}

fs::path stage_avatar_copy(const fs::path& avatar_dir, const fs::path& source) {
  fs::create_directories(avatar_dir);
  const fs::path staged = avatar_dir / ("." + core::new_uuid() + ".part");
  // If the copy throws, the partial file goes; on success the caller owns the staged file.
  core::OnFailure remove_staged([&] { remove_quietly(staged); });
  core::copy_file_keep_mtime(source, staged);
  return staged;
}

fs::path place_avatar(const fs::path& avatar_dir, const fs::path& staged, std::string_view id,
                      std::string_view extension) {
  core::OnFailure remove_staged([&] { remove_quietly(staged); });
  // The rename replaces the avatar at once, so two pictures chosen together never mix.
  const fs::path target = avatar_dir / (avatar_stem(id) + std::string(extension));
  fs::rename(staged, target);
  return target;
}

void delete_old_avatar(const fs::path& avatar_dir, const std::string& stored,
                       const std::optional<fs::path>& keep) {
  if (stored.empty()) return;
  const std::optional<fs::path> inside = platform::real_path_inside(fs::path(stored), avatar_dir);
  if (!inside) return;
  const fs::path& real = *inside;
  std::error_code ec;
  // keep is resolved the same way, so a new avatar at the same path as the old one (same id and
  // extension) is not deleted.
  if (keep && real == fs::weakly_canonical(*keep, ec)) return;
  if (fs::is_directory(real, ec)) return;
  fs::remove(real, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw std::system_error(ec, "remove " + real.string());
  }
}

}  // namespace quillmoor::account
