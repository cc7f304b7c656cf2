// The event log: one line per event, "[now] message", appended, never rotated.
#pragma once

#include <filesystem>
#include <string_view>

namespace quillmoor::core {

// Where log_event writes; set once at start-up. Until set, events are dropped.
void set_log_file(const std::filesystem::path& path);
// Appends one line, creating the folder first. Never fails its caller.
void log_event(std::string_view message);

}  // namespace quillmoor::core
