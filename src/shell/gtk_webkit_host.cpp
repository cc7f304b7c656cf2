#include "shell/gtk_webkit_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bridge/dispatch.h"
#include "core/log.h"
#include "shell/gtk_webkit_main_thread.h"
#include "shell/gtk_webkit_window.h"
#include "shell/webview_options.h"

namespace quillmoor::shell {

namespace {

gboolean close_on_signal(gpointer data) {
  static_cast<gtk::GtkWebkitWindow*>(data)->destroy();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void run_gtk_webkit_host(bridge::DesktopApi& api, const platform::Locations& locations) {
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("无法打开图形显示：没有可用的显示服务");
  }
  WebviewStartOptions start = webview_start_options(locations);
  WindowOptions options = main_window_options(locations);
  BridgeTransport transport(
      [&api](const std::string& name, const json::array& args) {
        return bridge::dispatch_answer(api, name, args);
      },
      gtk::post_to_main, api.workers());
  auto window = std::make_shared<gtk::GtkWebkitWindow>(options, start, std::move(transport),
                                                       bridge::bridge_call_names());
  std::error_code ignored;
  if (std::filesystem::exists(locations.app_icon, ignored)) {
    gtk_window_set_icon_from_file(window->gtk_window(), locations.app_icon.c_str(), nullptr);
  }
  api.bind_window(window);
  // The probe waits for the page's answer, which the main loop delivers, so it
  // runs on a worker.
  window->on_page_loaded([&api] {
    try {
      api.workers().submit([&api] { api.log_bridge_state(); });
    } catch (const std::exception&) {
      // closing: nobody is left to read the probe's line
    }
  });
  core::log_event("Desktop window created");
  // A terminal's Ctrl-C or a session's TERM closes the window like its close button.
  g_unix_signal_add(SIGINT, close_on_signal, window.get());
  g_unix_signal_add(SIGTERM, close_on_signal, window.get());
  window->run();
  // Calls still running may wait for the main thread (a dialog, a script): it goes
  // on serving them until the last worker is done.
  std::atomic<bool> drained{false};
  std::thread finisher([&] {
    api.stop_work();
    drained = true;
    gtk::post_to_main([] {});
  });
  while (!drained) g_main_context_iteration(nullptr, TRUE);
  finisher.join();
}

}  // namespace quillmoor::shell
