// The desktop window, from its module loaded at the moment a window opens.
#pragma once

#include <filesystem>

#include "bridge/desktop_api.h"
#include "platform/paths.h"

namespace quillmoor::app {

// The window module: the first of the executable's folder (a build tree),
// `installed_relative` below it (an installed tree, wherever it was unpacked) and
// `installed_fixed` (the install prefix's folder) that holds it; empty when none does.
std::filesystem::path find_window_module(const std::filesystem::path& exe_dir,
                                         const std::filesystem::path& installed_relative,
                                         const std::filesystem::path& installed_fixed);

// Loads the module and runs the window on the bridge until it closes. Throws a
// UserError naming the module when it is missing or does not load, and what
// the window throws (no display) otherwise.
void run_window(bridge::DesktopApi& api, const platform::Locations& locations);

}  // namespace quillmoor::app
