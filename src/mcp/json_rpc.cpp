/*
 * Sorts one input line into a request, a notification, a response to the server, or a refusal. It
 * checks JSON form, the jsonrpc marker, the method and the id in a fixed order. A refusal already
 * carries its complete error line. The compact result and error lines are built here as well,
 * along with the revision chosen for a client.
 */
#include "mcp/json_rpc.h"

#include <utility>

#include "core/json_rules.h"

namespace quillmoor::mcp {

namespace {

Message refused(json::value id, int code, std::string_view message) {
  Message out;
  out.kind = Message::Kind::refused;
  out.refusal = error_line(id, code, message);
  out.id = std::move(id);
  return out;
}

// A request's id is a text or a whole number; null is not one.
bool usable_id(const json::value& id) { return id.is_string() || id.is_int64() || id.is_uint64(); }

}  // namespace

Message read_message(std::string_view line) {
  std::optional<json::value> parsed = core::parse_json(line);
  if (!parsed) return refused(nullptr, PARSE_ERROR, "Parse error: the line is not JSON");
  if (parsed->is_array()) {
    return refused(nullptr, INVALID_REQUEST, "Invalid request: batches are not supported");
  }
  if (!parsed->is_object()) {
    return refused(nullptr, INVALID_REQUEST, "Invalid request: a message is a JSON object");
  }
  json::object& fields = parsed->get_object();
  const json::value* id = core::member(fields, "id");
  // Only a string or integer id is echoed in a refusal; any other id, such as a float or an
  // object, is answered with null.
  json::value answer_to = id != nullptr && usable_id(*id) ? *id : json::value(nullptr);
  // This check comes before the response check, so even a response that lacks "2.0" is refused.
  if (!core::member_is_text(fields, "jsonrpc", "2.0")) {
    return refused(answer_to, INVALID_REQUEST, "Invalid request: jsonrpc must be \"2.0\"");
  }
  const json::value* method = core::member(fields, "method");
  // A message with no method but with an id and a result or error counts as a response and gets no
  // answer; testing for this before the method check keeps such lines from drawing an error.
  if (method == nullptr && id != nullptr &&
      (fields.contains("result") || fields.contains("error"))) {
    Message out;
    out.kind = Message::Kind::response;
    out.id = answer_to;
    return out;
  }
  if (method == nullptr || !method->is_string()) {
    return refused(answer_to, INVALID_REQUEST, "Invalid request: method must be a string");
  }
  // This comes after the method check, so a line that has both faults gets the method error rather
  // than this one.
  if (id != nullptr && !usable_id(*id)) {
    return refused(nullptr, INVALID_REQUEST, "Invalid request: id must be a string or an integer");
  }
  Message out;
  out.kind = id != nullptr ? Message::Kind::request : Message::Kind::notification;
  out.id = answer_to;
  out.method = std::string(method->get_string());
  if (json::value* params = fields.if_contains("params"); params != nullptr) {
    if (!params->is_object()) {
      // A notification is never answered, so one with params that are not an object goes on with
      // empty params rather than being refused.
      if (out.kind == Message::Kind::notification) return out;
      return refused(answer_to, INVALID_PARAMS, "Invalid params: params must be an object");
    }
    out.params = std::move(params->get_object());
  }
  return out;
}

std::string result_line(const json::value& id, json::value result) {
  return core::to_json_compact(
      json::object{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

std::string error_line(const json::value& id, int code, std::string_view message) {
  return core::to_json_compact(
      json::object{{"jsonrpc", "2.0"},
                   {"id", id},
                   {"error", json::object{{"code", code}, {"message", message}}}});
}

std::string_view negotiate_revision(std::string_view requested) {
  // Only an exact text match counts; an empty or unknown revision gets the latest.
  for (std::string_view known : {REVISION_2025_06_18, REVISION_2025_03_26, REVISION_2024_11_05}) {
    if (requested == known) return known;
  }
  return LATEST_REVISION;
}

}  // namespace quillmoor::mcp
