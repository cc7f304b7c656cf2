#include "platform/autostart.h"

#include <system_error>

#include "core/escapes.h"
#include "core/files.h"

namespace quillmoor::platform {

namespace {

// The escapes of a desktop-entry string value; a line break would otherwise end
// the value and start a key of its own.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool special = c == '\\' || c == '\n' || c == '\r' || c == '\t';
    if (special) {
      out += *core::short_escape(c);
    } else {
      out += c;
    }
  }
  return out;
}

// One Exec argument: always quoted, with the characters that stay special
// inside quotes escaped and "%" doubled so it is never read as a field code.
std::string exec_argument(std::string_view path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

fs::path executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "read /proc/self/exe");
  return exe;
}

AutostartEntry autostart_entry_for(const Locations& locations, const fs::path& executable) {
  return {APP_NAME, executable, locations.app_dir,
          locations.installed_launcher ? fs::path(APP_ID) : locations.app_icon};
}

std::string autostart_entry_text(const AutostartEntry& entry) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + escape_value(entry.name) + "\n";
  text += "Exec=" + escape_value(exec_argument(entry.executable.string())) + "\n";
  text += "Path=" + escape_value(entry.working_dir.string()) + "\n";
  text += "Icon=" + escape_value(entry.icon.string()) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

void write_autostart_entry(const fs::path& file, const AutostartEntry& entry) {
  core::write_file_atomic(file, autostart_entry_text(entry));
}

void remove_autostart_entry(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw std::system_error(ec, "remove " + file.string());
  }
}

}  // namespace quillmoor::platform
