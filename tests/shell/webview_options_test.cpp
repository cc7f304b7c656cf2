// Start-up options of the window and its web view; file-type filters of dialogs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/file_type_filter.h"
#include "shell/webview_options.h"
#include "support/test_support.h"

namespace quillmoor::shell {
namespace {

class WebviewOptionsTest : public quillmoor::testing::DataFolderTest {
 protected:
  // Clears the variable so the next test starts without developer mode, whatever the last loop
  // case set.
  void TearDown() override { unsetenv("QUILLMOOR_DEBUG"); }
};

TEST_F(WebviewOptionsTest, DeveloperModeOnlyForExactlyOne) {
  platform::Locations locations = platform::resolve_locations(root() / "app");
  // Each case is the exact text of QUILLMOOR_DEBUG; only "1" turns debugging on, so "01", " 1",
  // "true" and the empty text all leave it off.
  for (auto [value, want] : {std::pair<const char*, bool>{"1", true},
                             {"true", false},
                             {"01", false},
                             {"", false},
                             {" 1", false},
                             {"yes", false},
                             {nullptr, false}}) {
    // nullptr stands for the variable being absent, which differs from it being set to the empty
    // text.
    if (value != nullptr) {
      setenv("QUILLMOOR_DEBUG", value, 1);
    } else {
      unsetenv("QUILLMOOR_DEBUG");
    }
    // On failure the message names the tried value in quotes, or "unset".
    EXPECT_EQ(webview_start_options(locations).debug, want)
        << (value != nullptr ? '"' + std::string(value) + '"' : "unset");
  }
}

// The window shows the page of the program folder and keeps the page's own
// storage in the data folder.
TEST_F(WebviewOptionsTest, PageAndItsStorageComeFromTheirFolders) {
  platform::Locations locations = platform::resolve_locations(root() / "app");
  // The page path is built under the program folder given to resolve_locations, not under the data
  // folder.
  EXPECT_EQ(main_window_options(locations).page,
            root() / "app" / "ai-workspace-ui" / "dist" / "client" / "index.html");
  // data_root() is appdata/QuillmoorNotebook inside the test folder, because DataFolderTest points
  // APPDATA there.
  EXPECT_EQ(webview_start_options(locations).storage_path, data_root() / "webview");
}

TEST(FileTypeFilter, PatternsComeFromTheParentheses) {
  struct Case {
    std::string text;
    std::vector<std::string> patterns;
  };
  // The filter keeps the whole text as its name and takes patterns from the last parentheses,
  // trimmed and split on ';'. The ZIP case shows that empty pieces are dropped; with no
  // parentheses or empty ones the filter falls back to "*".
  for (const Case& c : {
           Case{"图片 (*.png;*.jpg;*.jpeg;*.webp;*.bmp)",
                {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.bmp"}},
           Case{"JSON 数据 (*.json)", {"*.json"}},
           Case{"ZIP (a) ( *.zip ; ;*.ZIP )", {"*.zip", "*.ZIP"}},
           Case{"所有文件", {"*"}},
           Case{"空 ()", {"*"}},
       }) {
    FileTypeFilter filter = parse_file_type(c.text);
    EXPECT_EQ(filter.name, c.text);
    EXPECT_EQ(filter.patterns, c.patterns) << c.text;
  }
  // Each ASCII letter becomes a bracket of its two cases, while digits, '*', '.' and other
  // characters stay as they are.
  EXPECT_EQ(case_insensitive_glob("*.jpeg"), "*.[jJ][pP][eE][gG]");
  EXPECT_EQ(case_insensitive_glob("图*.1"), "图*.1");
}

}  // namespace
}  // namespace quillmoor::shell
