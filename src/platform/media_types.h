// Media types of file extensions, from the system's registry (/etc/mime.types),
// and files as the data URLs the page shows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmoor::platform {

// The registered type for the path's extension (case-insensitive), or nothing.
std::optional<std::string> media_type_for(const std::filesystem::path& path);

// "data:{type};base64,{content}" of a regular file (type by extension, JPEG
// when unknown); "" for none, a folder or a file that cannot be read.
std::string image_data_url(const std::optional<std::filesystem::path>& path);

// The same for a file that must be a picture: "" unless it is a regular file of at
// most MAX_PICTURE_BYTES whose content is one of the picture types, which also gives
// the type.
std::string picture_data_url(const std::filesystem::path& path);

}  // namespace quillmoor::platform
