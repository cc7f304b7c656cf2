// The scripts that give a page `window.quillmoor.api`: one method per bridge
// call, each returning a Promise of the call's JSON result.
#pragma once

#include <string>
#include <vector>

namespace quillmoor::shell {

// The namespace object the page finds on `window`.
inline constexpr const char* kBridgeNamespace = "quillmoor";
// WebKit message handlers: calls (with reply) and move-drag requests.
inline constexpr const char* kCallHandler = "quillmoor";
inline constexpr const char* kDragHandler = "quillmoorDrag";

// For the desktop window: posts {call, args} to the `quillmoor` message handler;
// with `easy_drag`, a press on a non-interactive part of the page asks the
// window to follow the mouse.
std::string webkit_bridge_script(const std::vector<std::string>& call_names, bool easy_drag);

// For a browser tab: posts {call, args} to `endpoint` with the per-run token,
// taken from the page address (?token=…) and kept for the tab's reloads.
std::string browser_bridge_script(const std::vector<std::string>& call_names,
                                  const std::string& endpoint);

}  // namespace quillmoor::shell
