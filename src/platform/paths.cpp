/*
 * Works out every location the program uses, from the executable's link, the environment and the
 * password database. executable_dir feeds find_app_dir, which tries the build tree, then the
 * installed tree, then the fixed prefix. resolve_locations then builds each resource path from
 * that program folder and each per-user path from user_data_root, reading the environment at every
 * call. home_dir, config_home and cache_home each prefer a non-empty variable and fall back on the
 * home folder. path_key names the cache copy of the data file after the data file's own path.
 */
#include "platform/paths.h"

#include <cstdint>
#include <cstdio>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace quillmoor::platform {

namespace {

// An environment variable counts only when it is set to something.
const char* env_value(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so HOME="" falls through to the password database instead of
  // giving an empty home.
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool holds_program_files(const fs::path& dir) {
  // The error_code overloads turn an unreadable or missing entry into "not there" rather than an
  // exception, so one bad candidate folder only moves the search on.
  std::error_code ec;
  return fs::is_regular_file(dir / "version.json", ec) ||
         fs::is_directory(dir / "ai-workspace-ui" / "dist" / "client", ec);
}

}  // namespace

fs::path executable_dir() {
  std::error_code ec;
  // On failure (no /proc mounted) the working folder stands in for the executable's folder.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

fs::path first_program_folder(const fs::path& exe_dir, const fs::path& installed_relative,
                              const fs::path& installed_fixed,
                              const std::function<bool(const fs::path&)>& holds) {
  // lexically_normal folds a relative part such as "../share/x" into a plain path; an empty
  // candidate, e.g. no fixed install folder, is skipped.
  for (const fs::path& dir :
       {exe_dir, (exe_dir / installed_relative).lexically_normal(), installed_fixed}) {
    if (!dir.empty() && holds(dir)) return dir;
  }
  return {};
}

fs::path find_app_dir(const fs::path& exe_dir, const fs::path& installed_relative,
                      const fs::path& installed_fixed) {
  fs::path found =
      first_program_folder(exe_dir, installed_relative, installed_fixed, holds_program_files);
  return found.empty() ? exe_dir : found;
}

fs::path default_app_dir() {
  return find_app_dir(executable_dir(), QUILLMOOR_APP_DIR_FROM_BINDIR, QUILLMOOR_INSTALLED_APP_DIR);
}

fs::path home_dir() {
  if (const char* home = env_value("HOME")) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return fs::current_path();
}

fs::path expand_home(std::string_view path) {
  if (!path.starts_with('~')) return fs::path(path);
  const std::size_t slash = path.find('/');
  // For "~bob/notes" the slash is at 4, so the name is "bob" (length 3) and the rest is "notes";
  // for "~" alone the whole tail is the name and the rest is empty.
  const std::string_view name = path.substr(1, slash == std::string_view::npos ? slash : slash - 1);
  const std::string_view rest =
      slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  fs::path home;
  if (name.empty()) {
    home = home_dir();
  } else if (const passwd* pw = getpwnam(std::string(name).c_str());
             pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  } else {
    // An unknown "~name" is kept as written rather than guessed at.
    return fs::path(path);
  }
  return rest.empty() ? home : home / rest;
}

fs::path config_home() {
  if (const char* config = env_value("XDG_CONFIG_HOME")) return config;
  return home_dir() / ".config";
}

fs::path cache_home() {
  if (const char* cache = env_value("XDG_CACHE_HOME")) return cache;
  return home_dir() / ".cache";
}

std::string path_key(const fs::path& path) {
  // 64-bit FNV-1a over the bytes of the path as written, so "/a/b" and "/a/./b" get different
  // keys.
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : path.string()) hash = (hash ^ c) * 1099511628211ull;
  // 16 hex digits plus the terminating NUL; %016llx pads with leading zeros, so the key is always
  // 16 characters.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

fs::path user_data_root() {
  if (const char* appdata = env_value("APPDATA")) return fs::path(appdata) / "QuillmoorNotebook";
  if (const char* data_home = env_value("XDG_DATA_HOME")) {
    return fs::path(data_home) / "QuillmoorNotebook";
  }
  return home_dir() / ".local" / "share" / "QuillmoorNotebook";
}

Locations resolve_locations(const fs::path& app_dir_in) {
  Locations loc;
  loc.app_dir = fs::absolute(app_dir_in).lexically_normal();
  // A trailing slash leaves an empty last element after normalising, e.g. "/opt/q/"; dropping it
  // makes "/opt/q" the folder and lets parent_path below name the real parent.
  if (loc.app_dir.has_filename() == false) loc.app_dir = loc.app_dir.parent_path();
  loc.version_file = loc.app_dir / "version.json";
  loc.changelog_file = loc.app_dir / "CHANGELOG.md";
  loc.web_root = loc.app_dir / "ai-workspace-ui" / "dist" / "client";
  loc.default_status_working_image = loc.app_dir / "assets" / "status" / "hotblood-working.jpg";
  loc.default_status_thinking_image = loc.app_dir / "assets" / "status" / "cow-thinking.jpg";
  loc.legacy_data_file = loc.app_dir / "data" / "notes.json";
  loc.app_icon = loc.app_dir / "app_icon.png";

  loc.user_data_root = fs::absolute(user_data_root()).lexically_normal();
  loc.data_dir = loc.user_data_root / "data";
  loc.data_file = loc.data_dir / "notes.json";
  loc.backup_dir = loc.user_data_root / "backups";
  loc.status_dir = loc.user_data_root / "status";
  loc.account_avatar_dir = loc.user_data_root / "account" / "avatars";
  loc.log_file = loc.user_data_root / "desktop.log";
  loc.auth_file = loc.user_data_root / "auth.json";
  loc.agent_config_file = loc.user_data_root / "agent_config.toml";
  loc.agent_skills_dir = loc.user_data_root / "agent_skills";
  loc.conversations_dir = loc.data_dir / "conversations";
  loc.undo_file = loc.data_dir / "assistant_undo.json";
  loc.recent_models_file = loc.data_dir / "recent_models.json";
  loc.outside_tools_file = loc.user_data_root / "outside_tools.json";
  loc.outside_undo_file = loc.data_dir / "outside_undo.json";
  // Keyed on the data file's absolute path, so each data folder gets its own cached copy.
  loc.common_version_file =
      cache_home() / "QuillmoorNotebook" / ("common-" + path_key(loc.data_file) + ".json");
  loc.webview_storage_dir = loc.user_data_root / "webview";
  const std::string launcher_name = std::string(APP_ID) + ".desktop";
  std::error_code ec;
  // For a program folder such as /usr/share/quillmoor this looks for
  // /usr/share/applications/<APP_ID>.desktop; any error counts as not installed.
  loc.installed_launcher =
      fs::is_regular_file(loc.app_dir.parent_path() / "applications" / launcher_name, ec);
  // The autostart file takes the launcher's name only when that launcher exists, else one named
  // after APP_NAME.
  loc.startup_shortcut =
      config_home() / "autostart" /
      (loc.installed_launcher ? launcher_name : std::string(APP_NAME) + ".desktop");
  return loc;
}

}  // namespace quillmoor::platform
