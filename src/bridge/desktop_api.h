// DesktopApi: the services of one open notebook, made in order and destroyed in
// the reverse order after every call and answer on the workers has ended. The
// call table binds the page's calls to the services' methods.
#pragma once

#include <filesystem>
#include <memory>

#include "core/worker_pool.h"
#include "platform/paths.h"
#include "platform/release_metadata.h"
#include "services/account_service.h"
#include "services/assistant_settings_service.h"
#include "services/chat_service.h"
#include "services/memory_service.h"
#include "services/notebook_service.h"
#include "services/outside_tools_service.h"
#include "services/window_service.h"

namespace quillmoor::bridge {

namespace fs = std::filesystem;
using services::Window;

// Enough threads for the window's calls beside a few answers streaming at once.
inline constexpr std::size_t kBridgeWorkers = 48;

class DesktopApi {
 public:
  // Loads the notebook and the assistant's settings, starts the start-up memory
  // import when a selection is stored, and logs "Desktop API initialized".
  // Failures (an unwritable data folder, say) reach the caller.
  explicit DesktopApi(platform::Locations locations);
  // Stops the running answers, waits for every call and job on the workers, then
  // lets the services go.
  ~DesktopApi();
  DesktopApi(const DesktopApi&) = delete;
  DesktopApi& operator=(const DesktopApi&) = delete;

  // Binds the window; a stored always-on-top setting takes effect at once.
  void bind_window(std::shared_ptr<Window> window);
  // Logs what the page sees of the bridge; runs after every page load.
  void log_bridge_state() { window_.log_bridge_state(); }

  services::WindowService& window() { return window_; }
  services::NotebookService& notebook() { return notebook_; }
  services::AssistantSettingsService& settings() { return settings_; }
  services::AccountService& account() { return account_; }
  services::MemoryService& memories() { return memories_; }
  services::ChatService& chat() { return chat_; }
  services::OutsideToolsService& outside_tools() { return outside_tools_; }
  // The service a call of the table is bound to.
  template <class Service>
  Service& service();

  const platform::Locations& locations() const { return locations_; }
  const platform::ReleaseMetadata& release() const { return release_; }
  // The threads that run the window's calls and the assistant's streams.
  core::WorkerPool& workers() { return workers_; }
  // Stops the running answers and waits for every job on the workers; later jobs
  // are refused. The end of every host.
  void stop_work();

 private:
  platform::Locations locations_;
  platform::ReleaseMetadata release_;
  core::WorkerPool workers_{kBridgeWorkers, 0};
  // In the order they are made: each takes the ones before it.
  services::WindowService window_;
  services::NotebookService notebook_;
  services::AssistantSettingsService settings_;
  services::AccountService account_;
  services::MemoryService memories_;
  services::ChatService chat_;
  services::OutsideToolsService outside_tools_;
};

template <>
inline services::WindowService& DesktopApi::service() {
  return window_;
}
template <>
inline services::NotebookService& DesktopApi::service() {
  return notebook_;
}
template <>
inline services::AssistantSettingsService& DesktopApi::service() {
  return settings_;
}
template <>
inline services::AccountService& DesktopApi::service() {
  return account_;
}
template <>
inline services::MemoryService& DesktopApi::service() {
  return memories_;
}
template <>
inline services::ChatService& DesktopApi::service() {
  return chat_;
}
template <>
inline services::OutsideToolsService& DesktopApi::service() {
  return outside_tools_;
}

}  // namespace quillmoor::bridge
