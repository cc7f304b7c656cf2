// What the window does with a navigation: only the page itself ever loads in the
// window; a web or mail link opens in the desktop's default application, and
// anything else is refused.
#pragma once

#include <string_view>

namespace quillmoor::shell {

enum class Navigation { load, open_outside, refuse };

// `uri` is where the navigation goes, `page_uri` the page the window shows (a
// file: URI); `new_window` for a link that asks for a new window.
Navigation decide_navigation(std::string_view uri, std::string_view page_uri, bool new_window);

}  // namespace quillmoor::shell
