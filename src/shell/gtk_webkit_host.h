// The desktop host: the GTK/WebKit window on the front-end, bound to the bridge.
#pragma once

#include "bridge/desktop_api.h"
#include "platform/paths.h"

namespace quillmoor::shell {

// Creates the window, binds it, logs "Desktop window created" and runs the
// event loop until the window closes. Throws when no display can be opened.
void run_gtk_webkit_host(bridge::DesktopApi& api, const platform::Locations& locations);

}  // namespace quillmoor::shell
