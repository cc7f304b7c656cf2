// The window is one per desktop session: the first registers the application id
// on the session bus, and a second start asks it to come to the front instead of
// opening another.
#pragma once

namespace quillmoor::platform {

// Asks the window that holds the application id on the session bus to come to the
// front. False when none does (no window runs, or there is no session bus).
bool raise_running_window();

}  // namespace quillmoor::platform
