// The frameless window's controls against a window that records what it is asked.
#include <gtest/gtest.h>

#include "bridge/bridge_fixture.h"
#include "bridge/dispatch.h"
#include "core/user_error.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::read_text;

class RecordingWindow : public Window {
 public:
  std::int64_t handle = 4242;
  bool maximized = false;
  bool drag_accepted = true;
  std::vector<std::string> calls;

  std::optional<std::vector<std::string>> create_file_dialog(const FileDialogRequest&) override {
    return std::nullopt;
  }
  std::string evaluate_script(const std::string&) override { return "null"; }
  void resize(int w, int h) override { record("resize " + pair(w, h)); }
  void move(int x, int y) override { record("move " + pair(x, y)); }
  void minimize() override { record("minimize"); }
  void maximize() override {
    record("maximize");
    maximized = true;
  }
  void restore() override {
    record("restore");
    maximized = false;
  }
  bool is_maximized() override { return maximized; }
  void destroy() override { record("destroy"); }
  void set_on_top(bool) override {}
  bool begin_resize_drag(const std::string& edge) override {
    record("resize-drag " + edge);
    return drag_accepted;
  }
  std::int64_t native_handle() override { return handle; }
  bool open_with_default_app(const std::string&) override { return false; }

 private:
  static std::string pair(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }
  void record(std::string call) { calls.push_back(std::move(call)); }
};

class WindowControlTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    api_ = start_with({});
    window_ = std::make_shared<RecordingWindow>();
    api_->bind_window(window_);
  }
  json::value call(const char* name, json::array args) { return dispatch(*api_, name, args); }

  std::unique_ptr<DesktopApi> api_;
  std::shared_ptr<RecordingWindow> window_;
};

TEST_F(WindowControlTest, ResizeBordersAreNamedExactly) {
  for (const char* edge :
       {"left", "right", "top", "top-left", "top-right", "bottom", "bottom-left", "bottom-right"}) {
    EXPECT_EQ(call("begin_resize", {edge}), true) << edge;
  }
  for (json::value edge : {json::value("Bottom-Right"), json::value("bottom_right"),
                           json::value(" left"), json::value(""), json::value(12), json::value()}) {
    EXPECT_EQ(call("begin_resize", {edge}), false) << edge;
  }
  ASSERT_EQ(window_->calls.size(), 8u);
  EXPECT_EQ(window_->calls.back(), "resize-drag bottom-right");

  window_->drag_accepted = false;  // no button held down: nothing to hand over
  EXPECT_EQ(call("begin_resize", {"left"}), false);
}

TEST_F(WindowControlTest, ResizeWithoutHandleIsLoggedAndRefused) {
  window_->handle = 0;
  EXPECT_EQ(call("begin_resize", {"bottom-right"}), false);
  EXPECT_TRUE(window_->calls.empty());
  EXPECT_NE(
      read_text(locations_.log_file).find("] Resize ignored: no native handle for bottom-right\n"),
      std::string::npos);
  EXPECT_EQ(api_->_native_window_handle(), 0);
  window_->handle = 77;
  EXPECT_EQ(api_->_native_window_handle(), 77);
}

TEST_F(WindowControlTest, SizeIsCutToWholeNumbersAndKeptAboveTheMinimum) {
  struct Case {
    json::array args;
    std::vector<std::string> want;
  };
  for (const Case& c : {
           Case{{500, 300, 10, 20}, {"resize 760,560", "move 10,20"}},
           Case{{1000.7, 900, -15.9, 0}, {"resize 1000,900", "move -15,0"}},
           Case{{"1024", " 768 ", "5.5", true}, {"resize 1024,768", "move 5,1"}},
           Case{{-2000, 560, 0, 0}, {"resize 760,560", "move 0,0"}},
       }) {
    window_->calls.clear();
    EXPECT_EQ(call("resize_window", c.args), true) << json::value(c.args);
    EXPECT_EQ(window_->calls, c.want) << json::value(c.args);
  }
}

TEST_F(WindowControlTest, SizeThatIsNotANumberFailsTheCall) {
  for (json::array args :
       {json::array{"wide", 800, 0, 0}, json::array{1280, 800, 0},
        json::array{1280, 800, json::object{}, 0}, json::array{1e300, 800, 0, 0}}) {
    EXPECT_THROW(call("resize_window", args), UserError) << json::value(args);
  }
  try {
    call("resize_window", {"wide", 800, 0, 0});
  } catch (const UserError& error) {
    EXPECT_STREQ(error.what(), "窗口尺寸和位置必须是数字：wide");
  }
  EXPECT_TRUE(window_->calls.empty());
}

TEST_F(WindowControlTest, MaximizeTogglesAndReportsTheNewState) {
  EXPECT_EQ(call("window_action", {"maximize"}), true);
  EXPECT_EQ(call("window_action", {"maximize"}), false);
  EXPECT_EQ(call("window_action", {"maximize"}), true);
  EXPECT_EQ(call("window_action", {"minimize"}), true);
  EXPECT_EQ(call("window_action", {"close"}), true);
  for (json::value action : {json::value("restore"), json::value(""), json::value("Close"),
                             json::value(1), json::value()}) {
    EXPECT_EQ(call("window_action", {action}), false) << action;
  }
  EXPECT_EQ(window_->calls,
            (std::vector<std::string>{"maximize", "restore", "maximize", "minimize", "destroy"}));

  // Without a handle the window cannot be asked whether it is maximised.
  window_->handle = 0;
  EXPECT_EQ(call("window_action", {"maximize"}), true);
  EXPECT_EQ(window_->calls.back(), "maximize");
}

TEST_F(WindowControlTest, EveryCallAnswersFalseWhileNoWindowIsBound) {
  auto unbound = start_with({});
  EXPECT_EQ(dispatch(*unbound, "begin_resize", {"left"}), false);
  EXPECT_EQ(dispatch(*unbound, "resize_window", {1280, 800, 0, 0}), false);
  EXPECT_EQ(dispatch(*unbound, "window_action", {"minimize"}), false);
  EXPECT_EQ(dispatch(*unbound, "window_action", {"close"}), false);
  EXPECT_EQ(unbound->_native_window_handle(), 0);
  EXPECT_FALSE(is_bridge_call("_native_window_handle"));
}

}  // namespace
}  // namespace quillmoor::bridge
