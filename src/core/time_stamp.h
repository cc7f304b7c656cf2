// Local wall-clock stamps used in records, log lines and backup names.
#pragma once

#include <string>

namespace quillmoor::core {

// "%Y-%m-%d %H:%M:%S", local time, 19 characters.
std::string now_text();
// "%Y%m%d_%H%M%S_%f": to the microsecond, for dated backups.
std::string backup_stamp_micro();
// "%Y%m%d_%H%M%S": to the second, for corrupt copies.
std::string backup_stamp_second();
// The local time now in any strftime `pattern` ("%Y%m%d-%H%M" for export names).
std::string local_time_text(const char* pattern);

}  // namespace quillmoor::core
