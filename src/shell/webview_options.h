// What start-up asks of the web-view window and its event loop.
#pragma once

#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace quillmoor::shell {

struct WindowOptions {
  std::string title;
  std::filesystem::path page;  // index.html of the front-end
  int width = 1280;
  int height = 800;
  int min_width = 760;
  int min_height = 560;
  bool resizable = true;
  std::string background = "#f4f7f5";
  bool text_select = true;
  bool frameless = true;
  bool easy_drag = true;       // dragging a non-interactive part of the page moves the window
  std::filesystem::path icon;  // the app icon, shown with desktop notifications
};

struct WebviewStartOptions {
  bool debug = false;         // developer extras (the inspector)
  bool private_mode = false;  // off: the page's storage persists between runs
  std::filesystem::path storage_path;
};

WindowOptions main_window_options(const platform::Locations& locations);
// Developer mode exactly when QUILLMOOR_DEBUG is "1"; reads the environment at the call.
WebviewStartOptions webview_start_options(const platform::Locations& locations);

}  // namespace quillmoor::shell
