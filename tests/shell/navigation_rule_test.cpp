#include "shell/navigation_rule.h"

#include <gtest/gtest.h>

namespace quillmoor::shell {
namespace {

TEST(NavigationRule, OnlyThePageLoadsAndWebOrMailLinksOpenOutside) {
  constexpr const char* page = "file:///opt/quillmoor/web/index.html";
  struct Case {
    const char* uri;
    bool new_window;
    Navigation want;
  };
  for (const Case& c : {
           Case{page, false, Navigation::load},
           Case{"file:///opt/quillmoor/web/index.html#/tasks", false, Navigation::load},
           Case{"about:blank", false, Navigation::load},
           Case{"https://example.org/a_(b)", false, Navigation::open_outside},
           Case{"HTTP://example.org", false, Navigation::open_outside},
           Case{"mailto:someone@example.org", true, Navigation::open_outside},
           Case{page, true, Navigation::refuse},  // the page never opens a second window
           Case{"file:///etc/passwd", false, Navigation::refuse},
           Case{"javascript:alert(1)", false, Navigation::refuse},
           Case{"data:text/html,<b>x</b>", true, Navigation::refuse},
           Case{"https://", false, Navigation::refuse},
       }) {
    EXPECT_EQ(decide_navigation(c.uri, page, c.new_window), c.want) << c.uri;
  }
}

}  // namespace
}  // namespace quillmoor::shell
