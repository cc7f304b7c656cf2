/*
 * Builds the notebook's services in their declared order, starts the start-up memory sync, and on
 * destruction stops streams and drains the workers before those services go. Binding a window
 * applies the stored always-on-top flag.
 */
#include "bridge/desktop_api.h"

#include <utility>

#include "core/json_rules.h"
#include "core/log.h"

namespace quillmoor::bridge {

// release_ reads locations_ because the parameter is already moved from. notebook_'s callback
// reaches settings_, which is built after notebook_.
DesktopApi::DesktopApi(platform::Locations locations)
    : locations_(std::move(locations)),
      release_(platform::load_release_metadata(locations_.version_file)),
      notebook_(locations_, release_, window_, [this] { return settings_.config_copy(); }),
      settings_(locations_, notebook_, window_),
      account_(locations_, notebook_, window_),
      memories_(notebook_, window_),
      chat_(locations_, notebook_, settings_, window_, workers_),
      outside_tools_(locations_, notebook_) {
  memories_.start_startup_sync();
  core::log_event("Desktop API initialized");
}

DesktopApi::~DesktopApi() { stop_work(); }

void DesktopApi::stop_work() {
  // Streams stop first so that finish() does not wait on answers still running.
  chat_.stop_streams();
  workers_.finish();
}

void DesktopApi::bind_window(std::shared_ptr<Window> window) {
  window_.bind(window);
  const bool on_top = notebook_.read(
      [](const json::object& doc) { return core::truthy_member(doc, "always_on_top"); });
  // The window opens with the stored setting in effect: a setting shown as on is on.
  if (window && on_top) window->set_on_top(true);
}

}  // namespace quillmoor::bridge
