// A bridge bound to the test window, whose dialogs answer with whatever the
// test queued.
#pragma once

#include <memory>
#include <string>

#include "bridge/dispatch.h"
#include "bridge_fixture.h"
#include "core/user_error.h"
#include "support/test_window.h"

namespace quillmoor::bridge {

class WindowedBridgeTest : public BridgeTest {
 protected:
  void start(const json::object& document = {}) {
    api_ = start_with(document);
    window_ = std::make_shared<quillmoor::testing::TestWindow>();
    api_->bind_window(window_);
  }

  json::value call(const std::string& name, json::array args = {}) {
    return dispatch(*api_, name, args);
  }
  json::object state_call(const std::string& name, json::array args = {}) {
    return call(name, std::move(args)).as_object();
  }

  // The next dialog answers `answer`: a path, or null for cancel.
  void answer_dialog(const json::value& answer) { window_->queue_dialog_answer(answer); }
  void answer_dialog(const fs::path& path) { answer_dialog(json::string(path.string())); }
  json::array dialogs() { return window_->state().at("dialogs").as_array(); }

  // The message the call fails with; "" when it does not fail.
  std::string failure_of(const std::string& name, json::array args = {}) {
    try {
      call(name, std::move(args));
    } catch (const std::exception& failure) {
      return failure.what();
    }
    return "";
  }

  // The call must be refused with `message` and change neither file nor memory.
  void expect_refused(const std::string& name, json::array args, const std::string& message) {
    std::string before = quillmoor::testing::read_text(locations_.data_file);
    json::object state_before = api_->notebook().public_state();
    std::size_t backups = backup_count();
    EXPECT_EQ(failure_of(name, std::move(args)), message) << name;
    EXPECT_EQ(quillmoor::testing::read_text(locations_.data_file), before) << name;
    EXPECT_EQ(backup_count(), backups) << name;
    EXPECT_EQ(api_->notebook().public_state(), state_before) << name;
  }

  void close_open_bridge() override { api_.reset(); }

  std::unique_ptr<DesktopApi> api_;
  std::shared_ptr<quillmoor::testing::TestWindow> window_;
};

}  // namespace quillmoor::bridge
