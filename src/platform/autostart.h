// Starting with the desktop session: an XDG autostart entry whose presence is
// the user's "start with the system" setting.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace quillmoor::platform {

namespace fs = std::filesystem;

struct AutostartEntry {
  std::string name;     // shown by session managers
  fs::path executable;  // started with no arguments
  fs::path working_dir;
  fs::path icon;
};

// The full path of the running program.
fs::path executable_path();

// The entry that starts `executable` from the program folder of `locations`. An installed
// program's entry shows the installed launcher's icon (by name); a build tree's shows the
// icon file in the program folder.
AutostartEntry autostart_entry_for(const Locations& locations, const fs::path& executable);

// The text of a .desktop file that starts `entry`. Paths are escaped so that no
// character in them can add arguments, field codes or keys.
std::string autostart_entry_text(const AutostartEntry& entry);

// Writes the entry atomically, creating its folder. Throws std::system_error.
void write_autostart_entry(const fs::path& file, const AutostartEntry& entry);
// Removes the entry; a missing file is no failure. Throws std::system_error otherwise.
void remove_autostart_entry(const fs::path& file);

}  // namespace quillmoor::platform
