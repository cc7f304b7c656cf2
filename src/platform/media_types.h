// Media types of file extensions, from the system's registry (/etc/mime.types).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmoor::platform {

// The registered type for the path's extension (case-insensitive), or nothing.
std::optional<std::string> media_type_for(const std::filesystem::path& path);

}  // namespace quillmoor::platform
