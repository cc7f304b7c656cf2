/*
 * Sorts a navigation by comparing it with the page URI, both with fragments stripped, so a jump to
 * an anchor on the same page still loads in place.
 */
#include "shell/navigation_rule.h"

#include "core/ascii.h"

namespace quillmoor::shell {

namespace {

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

bool web_or_mail(std::string_view uri) {
  for (std::string_view scheme : {"https://", "http://", "mailto:"}) {
    // The size check rejects a bare scheme such as "mailto:" with nothing after it.
    if (uri.size() > scheme.size() && core::ascii_match_at(uri, 0, scheme)) return true;
  }
  return false;
}

}  // namespace

Navigation decide_navigation(std::string_view uri, std::string_view page_uri, bool new_window) {
  if (!new_window &&
      (uri == "about:blank" || without_fragment(uri) == without_fragment(page_uri))) {
    return Navigation::load;
  }
  return web_or_mail(uri) ? Navigation::open_outside : Navigation::refuse;
}

}  // namespace quillmoor::shell
