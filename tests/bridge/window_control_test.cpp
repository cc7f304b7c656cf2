// The frameless window's controls against the test window, which records what
// it is asked.
#include <gtest/gtest.h>

#include "bridge/dispatch.h"
#include "core/user_error.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;
using quillmoor::testing::read_text;

// SetUp starts a bridge bound to a fresh test window, so every test begins with a bound window
// that records each request.
class WindowControlTest : public WindowedBridgeTest {
 protected:
  void SetUp() override {
    WindowedBridgeTest::SetUp();
    start();
  }
  json::value recorded(const char* key) { return window_->state().at(key); }
  // Size and position as the window holds them.
  json::array geometry() {
    json::object window = window_->state();
    return {window["width"], window["height"], window["x"], window["y"]};
  }
};

TEST_F(WindowControlTest, ResizeBordersAreNamedExactly) {
  // Exactly these eight lower-case, hyphenated edge names are accepted.
  const json::array edges = {"left",      "right",  "top",         "top-left",
                             "top-right", "bottom", "bottom-left", "bottom-right"};
  for (const json::value& edge : edges) {
    EXPECT_EQ(call("begin_resize", {edge}), true) << edge;
  }
  // A different case, an underscore, a leading blank, an empty string, a number and null are each
  // rejected.
  for (json::value edge : {json::value("Bottom-Right"), json::value("bottom_right"),
                           json::value(" left"), json::value(""), json::value(12), json::value()}) {
    EXPECT_EQ(call("begin_resize", {edge}), false) << edge;
  }
  // Only the accepted edges reached the window, in the order they were called.
  EXPECT_EQ(recorded("resize_drags"), edges);

  // When the window refuses the drag, the call reports false even for a valid edge.
  window_->refuse_resize_drags();  // no button held down: nothing to hand over
  EXPECT_EQ(call("begin_resize", {"left"}), false);
}

TEST_F(WindowControlTest, ResizeWithoutHandleIsLoggedAndRefused) {
  // A handle of 0 means there is no native handle. The resize is refused, logged with its edge
  // name, and never reaches the window.
  window_->set_native_handle(0);
  EXPECT_EQ(call("begin_resize", {"bottom-right"}), false);
  EXPECT_EQ(recorded("resize_drags"), json::array());
  EXPECT_NE(
      read_text(locations_.log_file).find("] Resize ignored: no native handle for bottom-right\n"),
      std::string::npos);
  // The bridge reads the handle from the window each time, so changing it shows at once.
  EXPECT_EQ(api_->window().native_handle(), 0);
  window_->set_native_handle(77);
  EXPECT_EQ(api_->window().native_handle(), 77);
}

TEST_F(WindowControlTest, SizeIsCutToWholeNumbersAndKeptAboveTheMinimum) {
  // Each case moves every value away from the one before, so a call left out shows.
  struct Case {
    json::array args;
    json::array want;  // width, height, x, y
  };
  for (const Case& c : {
           // 500 × 300 is raised to the minimum of 760 × 560, and the position is kept as given.
           Case{{500, 300, 10, 20}, {760, 560, 10, 20}},
           Case{{1000.7, 900, -15.9, 0}, {1000, 900, -15, 0}},
           Case{{"1024", " 768 ", "5.5", true}, {1024, 768, 5, 1}},
           Case{{-2000, 560, 0, 0}, {760, 560, 0, 0}},
       }) {
    EXPECT_EQ(call("resize_window", c.args), true) << json::value(c.args);
    EXPECT_EQ(geometry(), c.want) << json::value(c.args);
  }
}

TEST_F(WindowControlTest, SizeThatIsNotANumberFailsTheCall) {
  const json::array before = geometry();
  // Every good value differs from the window's own, so a call half carried out shows.
  for (json::array args :
       {json::array{"wide", 800, 3, 4}, json::array{1000, 700, 3},
        json::array{1000, 700, json::object{}, 4}, json::array{1e300, 800, 3, 4}}) {
    EXPECT_THROW(call("resize_window", args), UserError) << json::value(args);
  }
  // The message ends with the offending value.
  EXPECT_EQ(failure_of("resize_window", {"wide", 800, 0, 0}), "窗口尺寸和位置必须是数字：wide");
  // No failed call moved or resized the window even in part.
  EXPECT_EQ(geometry(), before);
}

TEST_F(WindowControlTest, MaximizeTogglesAndReportsTheNewState) {
  // Maximize toggles, and the call returns the state after toggling.
  EXPECT_EQ(call("window_action", {"maximize"}), true);
  EXPECT_EQ(recorded("maximized"), true);
  EXPECT_EQ(call("window_action", {"maximize"}), false);
  EXPECT_EQ(recorded("maximized"), false);
  EXPECT_EQ(call("window_action", {"maximize"}), true);
  EXPECT_EQ(recorded("maximized"), true);
  EXPECT_EQ(call("window_action", {"minimize"}), true);
  EXPECT_EQ(recorded("minimized"), true);

  const json::object before = window_->state();
  // Unknown, wrongly cased, empty, numeric and null actions return false and leave the recorded
  // window state untouched.
  for (json::value action : {json::value("restore"), json::value(""), json::value("Close"),
                             json::value(1), json::value()}) {
    EXPECT_EQ(call("window_action", {action}), false) << action;
  }
  EXPECT_EQ(window_->state(), before);

  EXPECT_EQ(call("window_action", {"close"}), true);
  EXPECT_EQ(recorded("destroyed"), true);

  // Without a handle the window cannot be asked whether it is maximised: it is
  // maximised again rather than restored.
  window_->set_native_handle(0);
  EXPECT_EQ(call("window_action", {"maximize"}), true);
  EXPECT_EQ(recorded("maximized"), true);
  // Maximizing also clears the recorded minimized state.
  EXPECT_EQ(recorded("minimized"), false);
}

TEST_F(WindowControlTest, EveryCallAnswersFalseWhileNoWindowIsBound) {
  // start_with alone gives a bridge that was never bound to a window.
  auto unbound = start_with({});
  EXPECT_EQ(dispatch(*unbound, "begin_resize", {"left"}), false);
  EXPECT_EQ(dispatch(*unbound, "resize_window", {1280, 800, 0, 0}), false);
  EXPECT_EQ(dispatch(*unbound, "window_action", {"minimize"}), false);
  EXPECT_EQ(dispatch(*unbound, "window_action", {"close"}), false);
  EXPECT_EQ(unbound->window().native_handle(), 0);
  // The native handle is not exposed as a call the page can make.
  EXPECT_FALSE(is_bridge_call("_native_window_handle"));
}

TEST_F(WindowControlTest, NotificationWithoutADesktopLeavesItToThePage) {
  // The test window has no desktop notifications, so each call tells the page to show the
  // notification itself.
  const json::object page_shows = js(R"({"shown": false, "use_page": true})").as_object();
  std::string long_title(200, 'x');
  // The title is trimmed of its blanks, and the body is kept as given.
  EXPECT_EQ(call("notify_desktop", {"  提醒：写周报 ", "2026-07-31 09:00"}), page_shows);
  // A long title is cut to 120 characters, and a missing body is recorded as empty.
  EXPECT_EQ(call("notify_desktop", {long_title}), page_shows);
  EXPECT_EQ(recorded("notifications"), js(R"([
    {"title": "提醒：写周报", "body": "2026-07-31 09:00"},
    {"title": ")" + std::string(120, 'x') +
                                          R"(", "body": ""}])"));

  // A blank, null or empty title fails, and nothing more is recorded.
  for (json::value title : {json::value(" \u3000 "), json::value(), json::value("")}) {
    EXPECT_EQ(failure_of("notify_desktop", {title, "正文"}), "通知标题不能为空") << title;
  }
  EXPECT_EQ(recorded("notifications").as_array().size(), 2u);
  // A task's reminder names its task, for the buttons that act on it.
  EXPECT_EQ(call("notify_task_reminder", {"任务提醒：写周报", "今天 09:00", "t1"}), page_shows);
  EXPECT_EQ(recorded("notifications").as_array().back(),
            js(R"({"title": "任务提醒：写周报", "body": "今天 09:00", "task_id": "t1"})"));
  // An empty task id is refused as an unknown task.
  EXPECT_EQ(failure_of("notify_task_reminder", {"任务提醒", "", ""}), "任务不存在");
  // Without a window the page shows it too.
  auto unbound = start_with({});
  EXPECT_EQ(dispatch(*unbound, "notify_desktop", {"专注结束"}), page_shows);
}

// A report the page made is saved where the user picks, under the name it suggests.
TEST_F(WindowControlTest, AReportIsSavedWhereTheUserPicks) {
  const fs::path target = root() / "周报.md";
  answer_dialog(target);
  // The text is written to the picked path. The reply names the picked file, and the page's
  // suggested name is only offered to the dialog.
  EXPECT_EQ(state_call("save_markdown_file", {"2026年第51周 周报.md", "# 周报\n"}),
            js(R"({"ok": true, "filename": "周报.md"})"));
  EXPECT_EQ(quillmoor::testing::read_text(target), "# 周报\n");
  EXPECT_EQ(dialogs().back().at("save_filename"), "2026年第51周 周报.md");
  answer_dialog(json::value(nullptr));
  EXPECT_EQ(state_call("save_markdown_file", {"../../etc/x", "text"}),
            js(R"({"ok": false, "cancelled": true})"));
  // Slashes in the suggestion become underscores and ".md" is appended, so "../../etc/x" becomes
  // ".._.._etc_x.md".
  EXPECT_EQ(dialogs().back().at("save_filename"), ".._.._etc_x.md");
  auto unbound = start_with({});
  // Without a window the call answers with an error field rather than failing.
  EXPECT_EQ(dispatch(*unbound, "save_markdown_file", {"a", "b"}).at("error"), "窗口尚未就绪");
}

}  // namespace
}  // namespace quillmoor::bridge
