// The result envelope of envelope calls, and the one rule that turns a failure
// into the text the page shows.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::services {

struct Envelope {
  // {"ok": true} followed by the fields.
  static json::object ok(json::object fields = {});
  // {"ok": false, "error": message} followed by the fields.
  static json::object refused(std::string_view message, json::object fields = {});
};

// The message a page shows for a failure: a UserError's own text, or the
// system's description. A system failure is written to the log first, with
// its kind and the call it ended.
std::string page_message(const std::exception& failure, std::string_view call = {});

}  // namespace quillmoor::services
