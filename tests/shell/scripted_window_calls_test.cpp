// The window calls against the headless host's scripted window, in process, so
// each step's effect on the recorded window can be read back in order.
#include <gtest/gtest.h>

#include "bridge/bridge_fixture.h"
#include "bridge/dispatch.h"
#include "shell/scripted_window.h"

namespace quillmoor::shell {
namespace {

// Each test gets a fresh bridge, started with no options, bound to a scripted window that begins
// at 1280 by 800, so recorded values come only from the calls in that test.
class ScriptedWindowCallsTest : public bridge::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    api_ = start_with({});
    window_ = std::make_shared<ScriptedWindow>(1280, 800);
    api_->bind_window(window_);
  }
  json::value call(const char* name, json::array args) {
    return bridge::dispatch(*api_, name, args);
  }
  // Reads back what the scripted window recorded under `key`; `at` throws if the window never
  // recorded that key.
  json::value recorded(const char* key) { return window_->state().at(key); }

  std::unique_ptr<bridge::DesktopApi> api_;
  std::shared_ptr<ScriptedWindow> window_;
};

TEST_F(ScriptedWindowCallsTest, SizePositionAndButtonsReachTheWindow) {
  // A request of 500 by 300 is recorded as 760 by 560, while the position 10, 20 is kept as given.
  EXPECT_EQ(call("resize_window", {500, 300, 10, 20}), true);
  EXPECT_EQ(json::array({recorded("width"), recorded("height"), recorded("x"), recorded("y")}),
            json::array({760, 560, 10, 20}));
  // Loose arguments are still accepted: 1000.7 is recorded as 1000, the string "900" as 900, and a
  // negative x stays -5.
  EXPECT_EQ(call("resize_window", {1000.7, "900", -5, 0}), true);
  EXPECT_EQ(json::array({recorded("width"), recorded("height"), recorded("x"), recorded("y")}),
            json::array({1000, 900, -5, 0}));

  EXPECT_EQ(call("window_action", {"maximize"}), true);
  EXPECT_EQ(recorded("maximized"), true);
  // A second maximize toggles the window back, so the call answers false and the recorded state is
  // false again.
  EXPECT_EQ(call("window_action", {"maximize"}), false);
  EXPECT_EQ(recorded("maximized"), false);
  EXPECT_EQ(call("window_action", {"minimize"}), true);
  EXPECT_EQ(recorded("minimized"), true);

  EXPECT_EQ(call("begin_resize", {"bottom-right"}), true);
  // Edge names are matched case by case, so the upper-case name is refused and only the first drag
  // is recorded.
  EXPECT_EQ(call("begin_resize", {"BOTTOM-RIGHT"}), false);
  EXPECT_EQ(recorded("resize_drags"), json::array({"bottom-right"}));

  EXPECT_EQ(recorded("destroyed"), false);
  EXPECT_EQ(call("window_action", {"close"}), true);
  EXPECT_EQ(recorded("destroyed"), true);
}

}  // namespace
}  // namespace quillmoor::shell
