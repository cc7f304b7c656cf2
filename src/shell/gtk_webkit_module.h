// The entry point of the window's loadable module (quillmoor-window.so).
#pragma once

#include "bridge/desktop_api.h"
#include "platform/paths.h"

// run_gtk_webkit_host under a name the loader can look up; it throws as that does.
extern "C" void quillmoor_run_window(quillmoor::bridge::DesktopApi& api,
                                     const quillmoor::platform::Locations& locations);

namespace quillmoor::shell {

inline constexpr const char* kWindowModuleFile = "quillmoor-window.so";
inline constexpr const char* kWindowEntry = "quillmoor_run_window";
using WindowEntry = decltype(&quillmoor_run_window);

}  // namespace quillmoor::shell
