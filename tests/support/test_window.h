// The window the bridge tests bind: the headless host's scripted window, which
// records what it is asked and answers dialogs from a queue, plus the few things
// only a test sets: the native handle, whether the window manager takes a resize
// drag, and what scripts run in the page answer. For test programs that link the
// shell module.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "shell/scripted_window.h"

namespace quillmoor::testing {

class TestWindow : public shell::ScriptedWindow {
 public:
  TestWindow() : ScriptedWindow(1280, 800) {}

  // 0: no native window behind it.
  void set_native_handle(std::int64_t handle) { handle_ = handle; }
  // The window manager refuses resize drags, as when no button is held down.
  void refuse_resize_drags() { drags_taken_ = false; }
  // Scripts run in the page answer what `answer` returns (JSON text) or fail
  // with what it throws.
  void answer_scripts_with(std::function<std::string()> answer) {
    std::lock_guard guard(answer_mutex_);
    script_answer_ = std::move(answer);
  }

  std::int64_t native_handle() override { return handle_; }
  bool begin_resize_drag(const std::string& edge) override {
    return drags_taken_ && ScriptedWindow::begin_resize_drag(edge);
  }
  std::string evaluate_script(const std::string& script) override {
    std::string recorded = ScriptedWindow::evaluate_script(script);
    std::function<std::string()> answer;
    {
      std::lock_guard guard(answer_mutex_);
      answer = script_answer_;
    }
    return answer ? answer() : recorded;
  }

 private:
  std::atomic<std::int64_t> handle_ = shell::kScriptedWindowHandle;
  std::atomic<bool> drags_taken_ = true;
  std::mutex answer_mutex_;
  std::function<std::string()> script_answer_;
};

}  // namespace quillmoor::testing
