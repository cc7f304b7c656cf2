/*
 * Fills the window and web-view start options from the install locations. Every other field keeps
 * its default from the header.
 */
#include "shell/webview_options.h"

#include <cstdlib>
#include <string_view>

namespace quillmoor::shell {

WindowOptions main_window_options(const platform::Locations& locations) {
  WindowOptions options;
  options.title = platform::APP_NAME;
  options.page = locations.web_root / "index.html";
  options.icon = locations.app_icon;
  return options;
}

WebviewStartOptions webview_start_options(const platform::Locations& locations) {
  const char* debug = std::getenv("QUILLMOOR_DEBUG");
  WebviewStartOptions options;
  // Only the exact text "1" turns debug on; "true", "01" or an unset variable leave it off.
  options.debug = debug != nullptr && std::string_view(debug) == "1";
  options.private_mode = false;
  options.storage_path = locations.webview_storage_dir;
  return options;
}

}  // namespace quillmoor::shell
