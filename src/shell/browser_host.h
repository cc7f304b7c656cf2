// The browser host: the front-end and the bridge served on 127.0.0.1 for a
// browser tab. Only a request carrying this run's token and this server's own
// Host and Origin reaches the bridge, so neither another local user nor a web
// page can use the notebook.
#pragma once

#include <iosfwd>
#include <string>

#include "bridge/desktop_api.h"
#include "platform/paths.h"

namespace quillmoor::shell {

inline constexpr const char* kBridgeEndpoint = "/__quillmoor/bridge";
inline constexpr const char* kBridgeScriptPath = "/__quillmoor/bridge.js";

// Makes SIGINT and SIGTERM end the browser host, even when one arrives before
// the host has started serving. Call it early; the host calls it too.
void catch_stop_signals();

// Serves until the page closes the window or the process gets SIGINT/SIGTERM.
// `port` 0 takes a free port. Prints the page's address, with the token, as one
// line on `out` once the server listens; throws when it cannot listen.
void run_browser_host(bridge::DesktopApi& api, const platform::Locations& locations, int port,
                      std::ostream& out);

// index.html with the bridge script included ahead of the page's own scripts.
std::string with_bridge_script(const std::string& html);

}  // namespace quillmoor::shell
