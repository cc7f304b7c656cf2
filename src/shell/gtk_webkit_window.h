// The desktop window: a frameless GTK window holding a WebKit view of the
// front-end, with the page's bridge wired to worker threads. Constructed and
// run on the main thread; its Window methods may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "services/window.h"
#include "shell/bridge_transport.h"
#include "shell/gtk_webkit_main_thread.h"
#include "shell/webview_options.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _GNotification GNotification;

namespace quillmoor::shell::gtk {

// The last primary-button press on the web view: what move and resize drags start from.
struct PointerPress {
  bool down = false;
  unsigned button = 0;
  int x_root = 0, y_root = 0;
  std::uint32_t time = 0;
};

class GtkWebkitWindow : public services::Window {
 public:
  GtkWebkitWindow(const WindowOptions& window, const WebviewStartOptions& start,
                  BridgeTransport transport, const std::vector<std::string>& call_names);
  ~GtkWebkitWindow() override;

  // Runs on the main thread after every finished load of the page.
  void on_page_loaded(std::function<void()> handler);
  // Shows the window, loads the page and runs the main loop until the window closes.
  void run();

  bool developer_extras() const;
  GtkWindow* gtk_window() const;

  std::optional<std::vector<std::string>> create_file_dialog(
      const services::FileDialogRequest& request) override;
  std::string evaluate_script(const std::string& script) override;
  void resize(int width, int height) override;
  void move(int x, int y) override;
  void minimize() override;
  void maximize() override;
  void restore() override;
  bool is_maximized() override;
  void destroy() override;
  void set_on_top(bool on_top) override;
  bool begin_resize_drag(const std::string& edge) override;
  std::int64_t native_handle() override;
  bool open_with_default_app(const std::string& path) override;
  bool send_notification(const std::string& title, const std::string& body) override;
  bool send_task_notification(const std::string& title, const std::string& body,
                              const std::string& task_id) override;
  // A button or a click of a task's reminder ("complete:<id>", …): the window comes
  // forward and the page is told. Main thread.
  void reminder_action(const std::string& target);

  // Signal entry points (main thread).
  void handle_call(const std::string& message_json, void* reply, void* context);
  void handle_drag_request();
  void handle_press(const PointerPress& press);
  void handle_release();
  void handle_load_finished();
  void handle_destroyed();
  // Presents the window: another start of the program asked for it.
  void come_forward();
  // Only the page loads in the window; true when the decision was taken here.
  // `type` is a WebKitPolicyDecisionType.
  bool handle_policy(WebKitPolicyDecision* decision, int type);

 private:
  // A notification with the title, body and the program's icon. Main thread.
  GNotification* new_notification(const std::string& title, const std::string& body) const;
  // Runs `work` on the main thread while the window exists; `fallback` otherwise.
  template <class Work, class Result>
  Result while_open(Work work, Result fallback) {
    return run_on_main([this, &work, &fallback]() -> Result {
      if (!open_) return fallback;
      return work();
    });
  }

  WindowOptions options_;
  std::string page_uri_;                // main thread only
  unsigned long activate_handler_ = 0;  // main thread only
  BridgeTransport transport_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool open_ = true;    // main thread only
  PointerPress press_;  // main thread only
  std::function<void()> page_loaded_;
  std::mutex dialog_mutex_;  // one dialog at a time, queued on the worker side
};

}  // namespace quillmoor::shell::gtk
