/*
 * Turns a failed call into what the page sees for the envelope and boolean styles: {"ok": false}
 * with the failure's message, or false.
 */
#include "bridge/call_styles.h"

#include <system_error>

namespace quillmoor::bridge {

std::string failure_message(const std::exception& failure) { return failure.what(); }

json::value envelope_call(const std::function<json::object()>& work) {
  try {
    json::object fields = work();
    json::object result{{"ok", true}};
    for (auto& member : fields) {
      // The "ok" set above always wins, so work returning {"ok": false, "x": 1} answers {"ok":
      // true, "x": 1}.
      if (member.key() != "ok") result[member.key()] = std::move(member.value());
    }
    return result;
  } catch (const std::exception& failure) {
    return json::object{{"ok", false}, {"error", failure_message(failure)}};
  }
}

json::value boolean_call(const std::function<bool()>& work) {
  try {
    return work();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace quillmoor::bridge
