// Writing a ZIP archive of text entries, each deflated and stamped with a time.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor::platform {

struct ZipEntry {
  std::string name;
  std::string content;
  std::time_t modified = 0;
};

// Writes the entries, in order, to `file`, replacing what is there. Throws
// std::runtime_error with libzip's description when the archive cannot be written.
void write_zip_archive(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);

}  // namespace quillmoor::platform
