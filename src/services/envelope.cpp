/*
 * Builds the result envelopes that calls hand back to the page, and turns a failure into the text
 * the page shows. ok and refused put their own head fields first and add the caller's fields after
 * them. page_message logs any failure that is not a UserError, with its type name and the call,
 * before returning its what() text.
 */
#include "services/envelope.h"

#include <boost/core/demangle.hpp>
#include <typeinfo>

#include "core/log.h"
#include "core/user_error.h"

namespace quillmoor::services {

namespace {

json::object with_fields(json::object head, json::object fields) {
  for (auto& member : fields) {
    // A key the head already has is kept and the caller's value is skipped, so fields can never
    // overwrite ok or error; for example refused("x", {{"ok", true}}) still gives ok false.
    if (!head.contains(member.key())) head[member.key()] = std::move(member.value());
  }
  return head;
}

}  // namespace

json::object Envelope::ok(json::object fields) {
  return with_fields(json::object{{"ok", true}}, std::move(fields));
}

json::object Envelope::refused(std::string_view message, json::object fields) {
  return with_fields(json::object{{"ok", false}, {"error", message}}, std::move(fields));
}

std::string page_message(const std::exception& failure, std::string_view call) {
  if (dynamic_cast<const UserError*>(&failure) == nullptr) {
    std::string line = "Bridge call failed";
    if (!call.empty()) line += " (" + std::string(call) + ")";
    core::log_event(line + ": " + boost::core::demangle(typeid(failure).name()) + ": " +
                    failure.what());
  }
  return failure.what();
}

}  // namespace quillmoor::services
