// Chosen picture files (avatars, status pictures): told apart from other files by
// their first bytes, never by their names, and kept to a size the page can show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::platform {

// The largest picture the program takes: 10 MiB.
inline constexpr std::uintmax_t MAX_PICTURE_BYTES = 10 * 1024 * 1024;

// The media type the first bytes of a file show: image/png, image/jpeg, image/gif,
// image/webp or image/bmp; nothing for anything else.
std::optional<std::string> picture_type(std::string_view head);

enum class PictureCheck { picture, too_large, not_a_picture };

// Judges a chosen file: larger than MAX_PICTURE_BYTES first, then whether it is a
// regular file whose content is one of the picture types. Throws std::system_error
// with the system's description when the file cannot be examined or read.
PictureCheck check_picture_file(const std::filesystem::path& path);

}  // namespace quillmoor::platform
