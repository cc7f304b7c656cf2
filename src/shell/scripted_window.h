// The headless host's window: no pixels, just a record of what was asked of it,
// with dialog answers queued in advance by whoever drives the host.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "services/window.h"

namespace quillmoor::shell {

inline constexpr std::int64_t kScriptedWindowHandle = 1;

class ScriptedWindow : public services::Window {
 public:
  ScriptedWindow(int width, int height);

  // The answer of the next dialog: null (cancel), a path or a list of paths.
  void queue_dialog_answer(const json::value& answer);
  // Everything recorded so far.
  json::object state();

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
  // Recorded; there is no desktop to show it, so the page shows its own.
  bool send_notification(const std::string& title, const std::string& body) override;
  bool send_task_notification(const std::string& title, const std::string& body,
                              const std::string& task_id) override;

 private:
  std::mutex mutex_;
  int width_, height_;
  int x_ = 0, y_ = 0;
  bool maximized_ = false, minimized_ = false, on_top_ = false, destroyed_ = false;
  std::deque<json::value> dialog_answers_;
  json::array dialogs_;
  json::array opened_;
  json::array scripts_;
  json::array resize_drags_;
  json::array notifications_;
};

}  // namespace quillmoor::shell
