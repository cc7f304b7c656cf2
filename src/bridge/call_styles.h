// How each result style reports a failure to the page.
#pragma once

#include <exception>
#include <functional>

#include "core/json.h"

namespace quillmoor::bridge {

// Envelope calls: the call's fields after "ok": true, or {"ok": false, "error": message}.
json::value envelope_call(const std::function<json::object()>& work);
// Boolean calls: the call's answer, or false when it failed.
json::value boolean_call(const std::function<bool()>& work);
// The message a page shows for a failure.
std::string failure_message(const std::exception& failure);

}  // namespace quillmoor::bridge
