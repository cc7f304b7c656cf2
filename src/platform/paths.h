// Where every file of the program lives: the program folder (resources beside
// the executable) and the per-user data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quillmoor::platform {

namespace fs = std::filesystem;

inline constexpr const char* APP_NAME = "Quillmoor记事本";
// The desktop id: names the installed launcher, its icon and its AppStream metadata.
inline constexpr const char* APP_ID = "org.quillmoor.Notebook";

struct Locations {
  fs::path app_dir;  // APP_DIR
  fs::path version_file;
  fs::path changelog_file;
  fs::path web_root;
  fs::path default_status_working_image;
  fs::path default_status_thinking_image;
  fs::path legacy_data_file;
  fs::path app_icon;

  fs::path user_data_root;  // USER_DATA_ROOT
  fs::path data_dir;
  fs::path data_file;
  fs::path backup_dir;
  fs::path status_dir;
  fs::path account_avatar_dir;
  fs::path log_file;
  fs::path auth_file;
  fs::path agent_config_file;
  fs::path agent_skills_dir;
  fs::path conversations_dir;   // the assistant's conversations, one file each
  fs::path undo_file;           // the undo records of the assistant's last actions
  fs::path recent_models_file;  // the models the assistant was last set to use
  fs::path outside_tools_file;  // what the user's own AI agents may do (MCP)
  fs::path outside_undo_file;   // the undo records of their last writes
  // A second name (hard link) of the data file as this computer last read or wrote
  // it, outside the data folder so that no sync tool carries it to another computer.
  fs::path common_version_file;
  fs::path webview_storage_dir;
  fs::path startup_shortcut;
  // The program's launcher (<prefix>/share/applications/APP_ID.desktop) sits beside the
  // program folder: the autostart entry then takes the launcher's file name and icon.
  bool installed_launcher = false;
};

// The folder of the running executable.
fs::path executable_dir();
// The first of the folders where the program looks for files of its own that `holds`
// accepts: the executable's folder (a build tree), `installed_relative` below it (an
// installed tree, wherever it was unpacked) and `installed_fixed` (the install prefix's
// folder); empty when none does.
fs::path first_program_folder(const fs::path& exe_dir, const fs::path& installed_relative,
                              const fs::path& installed_fixed,
                              const std::function<bool(const fs::path&)>& holds);
// The program folder when no --app-dir names one: the first program folder that holds the
// program's files, that is version.json or the front-end; the executable's folder when none
// does.
fs::path find_app_dir(const fs::path& exe_dir, const fs::path& installed_relative,
                      const fs::path& installed_fixed);
// find_app_dir for the running program, with the folders fixed when it was built.
fs::path default_app_dir();
// $APPDATA/QuillmoorNotebook when APPDATA is set, else $XDG_DATA_HOME/QuillmoorNotebook
// (default ~/.local/share).
fs::path user_data_root();
// The user's home folder ($HOME, else the password database).
fs::path home_dir();
// A leading "~" (alone or before "/") as the home folder, "~name" as that
// user's home folder when there is such a user; anything else unchanged.
fs::path expand_home(std::string_view path);
// $XDG_CONFIG_HOME, default ~/.config.
fs::path config_home();
// $XDG_CACHE_HOME, or ~/.cache.
fs::path cache_home();
// A stable short name (16 hex digits) for a path, as it is written.
std::string path_key(const fs::path& path);

// The whole table for a program folder; reads the environment at the call.
Locations resolve_locations(const fs::path& app_dir);

}  // namespace quillmoor::platform
