#include "app/startup.h"

#include <boost/core/demangle.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "app/window_module.h"
#include "bridge/desktop_api.h"
#include "core/log.h"
#include "core/user_error.h"
#include "platform/data_folder_lock.h"
#include "platform/paths.h"
#include "platform/pipe_capacity.h"
#include "platform/process_memory.h"
#include "platform/release_metadata.h"
#include "platform/running_window.h"
#include "platform/sync_ignore.h"
#include "shell/browser_host.h"
#include "shell/control_socket.h"
#include "shell/headless_host.h"
#include "shell/scripted_window.h"

namespace quillmoor::app {

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;
// Room in the answer pipe for a good part of a large notebook's state.
constexpr std::size_t kAnswerPipeBytes = std::size_t{1} << 20;
// How long a window waits for a data folder held by something other than a window.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(100);
// From this size on, a notebook's load touches enough fresh memory that large
// pages save more than starting again for them costs.
constexpr std::uintmax_t kLargeNotebookBytes = std::uintmax_t{4} << 20;
// The exit status of a start refused because another program holds the data folder.
constexpr int kFolderHeld = 3;

bool large_notebook(const std::filesystem::path& data_file) {
  std::error_code failed;
  std::uintmax_t size = std::filesystem::file_size(data_file, failed);
  return !failed && size >= kLargeNotebookBytes;
}

platform::Locations locations_for(const StartOptions& options) {
  return platform::resolve_locations(options.app_dir.value_or(platform::default_app_dir()));
}

int start(const StartOptions& options, const platform::Locations& locations) {
  core::log_event("Starting desktop app from " + locations.app_dir.string());
  if (!std::filesystem::exists(locations.web_root)) {
    throw UserError("前端构建不存在：" + locations.web_root.string() +
                    "\n请先在 ai-workspace-ui 运行 npm run build。");
  }
  // A script attached to the running program talks to it through its socket.
  const std::optional<std::filesystem::path> socket_path =
      shell::control_socket_path(locations.user_data_root);
  if (options.attach && socket_path &&
      shell::attach_to_control_socket(*socket_path, STDIN_FILENO, STDOUT_FILENO)) {
    return EXIT_SUCCESS;
  }
  // One writer per data folder: a second program on it changes nothing and says
  // who holds it.
  pid_t holder = 0;
  std::optional<platform::DataFolderLock> lock =
      platform::DataFolderLock::acquire(locations.user_data_root, &holder);
  if (!lock && !options.serve && !options.headless) {
    if (platform::raise_running_window()) {
      core::log_event("Another window holds the data folder; it was brought to the front");
      return EXIT_SUCCESS;
    }
    // No window holds it: an agent's request (`quillmoor mcp` with no program running)
    // opens the notebook for a moment only; the window waits for it to end.
    for (auto waited = std::chrono::milliseconds(0); !lock && waited < kLockWait;
         waited += kLockRetry) {
      std::this_thread::sleep_for(kLockRetry);
      lock = platform::DataFolderLock::acquire(locations.user_data_root, &holder);
    }
  }
  if (!lock) {
    std::string line = "数据目录正在被另一个 Quillmoor记事本 使用";
    if (holder > 0) line += "（进程 " + std::to_string(holder) + "）";
    core::log_event("Start refused: the data folder is held by process " + std::to_string(holder));
    std::cerr << line << '\n';
    return kFolderHeld;
  }
  // A sync tool that shares the data folder leaves this computer's own files alone.
  try {
    platform::keep_sync_ignore(locations.user_data_root);
  } catch (const std::exception& failure) {
    core::log_event(std::string("The sync tool's ignore file could not be written: ") +
                    failure.what());
  }
  // Destroyed at the end of the host: its running answers are stopped and its
  // workers joined first.
  auto api = std::make_unique<bridge::DesktopApi>(locations);
  // Local tools reach the notebook through the program while it runs; it ends
  // before the services, after the calls it has running.
  std::optional<shell::ControlSocket> control;
  if (socket_path) {
    try {
      control.emplace(*api, *socket_path);
    } catch (const std::exception& failure) {
      core::log_event(std::string("Control socket not available: ") + failure.what());
    }
  }
  if (options.serve) {
    shell::run_browser_host(*api, locations, options.port, std::cout);
  } else if (options.headless) {
    std::shared_ptr<shell::ScriptedWindow> window;
    if (!options.unbound) {
      window = std::make_shared<shell::ScriptedWindow>(kWindowWidth, kWindowHeight);
      api->bind_window(window);
    }
    core::log_event("Desktop window created");
    platform::widen_pipe(STDOUT_FILENO, kAnswerPipeBytes);
    shell::HeadlessHost(*api, window).run(std::cin, std::cout);
  } else {
    run_window(*api, locations);
  }
  control.reset();
  api->stop_work();
  core::log_event("Desktop event loop exited");
  return EXIT_SUCCESS;
}

}  // namespace

int run(const StartOptions& options) {
  platform::share_one_heap();
  platform::Locations locations;
  try {
    locations = locations_for(options);
    bool large_pages = platform::ask_for_large_pages(large_notebook(locations.data_file));
    // A stop asked for during start-up ends the host as soon as it serves.
    if (options.serve) shell::catch_stop_signals();
    core::set_log_file(locations.log_file);
    if (large_pages) core::log_event("Started again with large pages for a large notebook");
    return start(options, locations);
  } catch (const std::exception& failure) {
    std::string kind = boost::core::demangle(typeid(failure).name());
    core::log_event("Fatal error: " + kind + ": " + failure.what());
    std::cerr << "Fatal error: " << failure.what() << '\n';
    return EXIT_FAILURE;
  }
}

int print_version(const StartOptions& options, std::ostream& out) {
  platform::ReleaseMetadata release =
      platform::load_release_metadata(locations_for(options).version_file);
  out << release.name << ' ' << release.version << " (" << release.release_date << ", "
      << release.channel << ")\n";
  return EXIT_SUCCESS;
}

}  // namespace quillmoor::app
