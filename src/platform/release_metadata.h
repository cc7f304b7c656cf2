// The release metadata shipped as version.json beside the program.
#pragma once

#include <filesystem>
#include <string>

namespace quillmoor::platform {

struct ReleaseMetadata {
  std::string name;
  std::string version;
  std::string release_date;
  std::string channel;
};

// Each field falls back on its own; an unreadable file gives all fallbacks.
ReleaseMetadata load_release_metadata(const std::filesystem::path& version_file);

}  // namespace quillmoor::platform
