// Local wall-clock stamps used in records, log lines and backup names.
#pragma once

#include <filesystem>
#include <string>

namespace quillmoor::core {

// "%Y-%m-%d %H:%M:%S", local time, 19 characters.
std::string now_text();
// "%Y%m%d_%H%M%S_%f": to the microsecond, for dated backups.
std::string backup_stamp_micro();
// "%Y%m%d_%H%M%S": to the second, for corrupt copies.
std::string backup_stamp_second();
// The local time in any strftime form, such as "%Y%m%d-%H%M%S".
std::string local_time_text(const char* format);
// When the file was last written, as now_text() writes a time; empty when it cannot be read.
std::string file_time_text(const std::filesystem::path& file);

}  // namespace quillmoor::core
