/*
 * Answers the client one line at a time. read_message classifies the line, handle picks the
 * method, and each MCP method becomes an mcp_* call on the ProgramLink. The object that call
 * answers is reshaped for the negotiated revision by tool_for, call_result_for or resource_for.
 * revision_ starts at the latest and is replaced by every initialize, so later answers follow it.
 * RpcError keeps its code, other exceptions become INTERNAL_ERROR, and a program failure during a
 * tool call becomes an isError result rather than a protocol error.
 */
#include "mcp/mcp_server.h"

#include <istream>
#include <ostream>
#include <utility>

#include "core/json_rules.h"
#include "core/log.h"
#include "mcp/json_rpc.h"
#include "mcp/revision_fields.h"

namespace quillmoor::mcp {

namespace {

// Sent as the server's instructions in the initialize answer, the same text in two languages.
constexpr const char* kInstructions =
    "这是用户本机的工作记事本 Quillmoor记事本：任务、工作记录、项目、备忘录和日报。"
    "每次写入都会返回一个撤销令牌（undo_token），用 undo 工具并传入该令牌即可撤回那次修改。\n"
    "This is the user's local work notebook, Quillmoor: tasks, work records, projects, the memo "
    "and the daily report. Every write answers an undo token (undo_token); the undo tool given "
    "that token takes the change back.";

// The text member `key` of the params; INVALID_PARAMS when it is missing.
std::string required_text(const json::object& params, std::string_view key) {
  const json::value* value = core::member(params, key);
  if (value == nullptr || !value->is_string()) {
    throw RpcError(INVALID_PARAMS, "Invalid params: " + std::string(key) + " must be a string");
  }
  return std::string(value->get_string());
}

// What the permission the user gave AI tools lets them see: nothing when off,
// only the tools that change nothing when read.
bool permitted(const json::value& tool, std::string_view permission) {
  // Any value other than "off" and "read", such as "write" or an unknown word, shows every tool.
  // With "read", a tool whose annotations have readOnlyHint true is kept, and one without
  // annotations is dropped.
  if (permission == "off") return false;
  if (permission != "read") return true;
  const json::value* annotations =
      tool.is_object() ? core::member(tool.get_object(), "annotations") : nullptr;
  return annotations != nullptr && annotations->is_object() &&
         core::member_is_flag(annotations->get_object(), "readOnlyHint", true);
}

// Returns a copy of the array under key; a missing or non-array member is the program's fault, not
// the client's, so it is INTERNAL_ERROR naming the call.
json::array objects_of(const json::object& answer, std::string_view key, std::string_view call) {
  const json::value* list = core::member(answer, key);
  if (list == nullptr || !list->is_array()) {
    throw RpcError(INTERNAL_ERROR,
                   "The program's " + std::string(call) + " answered no " + std::string(key));
  }
  return list->get_array();
}

}  // namespace

McpServer::McpServer(ProgramLink& program, std::string version)
    : program_(program), version_(std::move(version)), revision_(LATEST_REVISION) {}

std::optional<std::string> McpServer::answer(std::string_view line) {
  // A line holding only blanks, tabs or carriage returns gets no answer; this includes an empty
  // line and the bare CR left by CRLF input.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return std::nullopt;
  Message message = read_message(line);
  switch (message.kind) {
    // Every kind is handled, and only requests reach the try below.
    case Message::Kind::refused:
      return message.refusal;
    case Message::Kind::response:
      return std::nullopt;
    case Message::Kind::notification:
      // notifications/initialized, notifications/cancelled (answers are never
      // half done here) and the rest need nothing from the notebook.
      return std::nullopt;
    case Message::Kind::request:
      break;
  }
  // Every exception from handle becomes an error line carrying the request's id, so one bad
  // request never ends the serving loop.
  try {
    return result_line(message.id, handle(message.method, message.params));
  } catch (const RpcError& error) {
    return error_line(message.id, error.code(), error.what());
  } catch (const std::exception& failure) {
    return error_line(message.id, INTERNAL_ERROR, failure.what());
  }
}

void McpServer::run(std::istream& in, std::ostream& out) {
  for (std::string line; std::getline(in, line);) {
    std::optional<std::string> response = answer(line);
    if (!response) continue;
    // Flushing after each line lets the client see each answer at once; a failed write ends
    // serving, since SIGPIPE is ignored and the stream's state shows the loss instead.
    out << *response << '\n' << std::flush;
    if (!out) return;
  }
}

json::value McpServer::handle(const std::string& method, const json::object& params) {
  if (method == "initialize") return initialize(params);
  // ping answers an empty object.
  if (method == "ping") return json::object();
  if (method == "tools/list") return list_tools();
  if (method == "tools/call") return call_tool(params);
  if (method == "resources/list") return list_resources();
  if (method == "resources/read") return read_resource(params);
  // The server offers no templates, so this is always an empty list.
  if (method == "resources/templates/list") {
    return json::object{{"resourceTemplates", json::array()}};
  }
  throw RpcError(METHOD_NOT_FOUND, "Method not found: " + method);
}

json::object McpServer::initialize(const json::object& params) {
  // A missing protocolVersion is read as "", which negotiate_revision maps to the latest.
  revision_ = negotiate_revision(core::text_or_default(params, "protocolVersion", ""));
  const json::object client = core::object_copy(core::member(params, "clientInfo"));
  core::log_event("MCP client " + core::text_or_default(client, "name", "(unnamed)") + " " +
                  core::text_or_default(client, "version", "") + " speaks revision " + revision_);
  json::object server_info{{"name", "quillmoor"}, {"version", version_}};
  // Revisions compare as text in date order, so the title is sent only to a client on this
  // revision or a later one.
  if (revision_ >= REVISION_2025_06_18) server_info["title"] = "Quillmoor记事本";
  return json::object{
      {"protocolVersion", revision_},
      {"capabilities", json::object{{"tools", json::object{{"listChanged", false}}},
                                    {"resources", json::object()}}},
      {"serverInfo", std::move(server_info)},
      {"instructions", kInstructions},
  };
}

json::object McpServer::list_tools() {
  const json::object answer = program_answer("mcp_list_tools", {});
  // An answer without a permission counts as "write", so every tool is shown.
  const std::string permission = core::text_or_default(answer, "permission", "write");
  json::array tools;
  for (const json::value& tool : objects_of(answer, "tools", "mcp_list_tools")) {
    if (tool.is_object() && permitted(tool, permission)) {
      tools.push_back(tool_for(tool.get_object(), revision_));
    }
  }
  return json::object{{"tools", std::move(tools)}};
}

json::object McpServer::call_tool(const json::object& params) {
  std::string name = required_text(params, "name");
  const json::value* arguments = core::member(params, "arguments");
  // Absent and null arguments both pass this check; anything else that is not an object is refused
  // before the program is asked.
  if (arguments != nullptr && !arguments->is_object() && !arguments->is_null()) {
    throw RpcError(INVALID_PARAMS, "Invalid params: arguments must be an object");
  }
  json::object given = core::object_copy(arguments);
  json::object answer;
  try {
    // failure_is_error is false, so the ProgramFailure reaches the catch below and becomes a tool
    // error the model can read.
    answer = program_answer("mcp_call_tool", json::array{json::value(name), std::move(given)},
                            /*failure_is_error=*/false);
  } catch (const ProgramFailure& failure) {
    // A failure of the program is the tool's error: the model reads it and may try again.
    return json::object{
        {"content", json::array{json::object{{"type", "text"}, {"text", failure.what()}}}},
        {"isError", true}};
  }
  // "invalid" means the program rejected the arguments; the client gets INVALID_PARAMS with the
  // program's words.
  if (const json::value* invalid = core::member(answer, "invalid")) {
    throw RpcError(INVALID_PARAMS, core::as_text(*invalid));
  }
  const json::value* result = core::member(answer, "result");
  if (result == nullptr || !result->is_object()) {
    throw RpcError(INTERNAL_ERROR, "The program's mcp_call_tool answered no result");
  }
  return call_result_for(result->get_object(), revision_);
}

json::object McpServer::list_resources() {
  const json::object answer = program_answer("mcp_list_resources", {});
  json::array resources;
  for (const json::value& resource : objects_of(answer, "resources", "mcp_list_resources")) {
    if (resource.is_object()) resources.push_back(resource_for(resource.get_object(), revision_));
  }
  return json::object{{"resources", std::move(resources)}};
}

json::object McpServer::read_resource(const json::object& params) {
  std::string uri = required_text(params, "uri");
  const json::object answer = program_answer("mcp_read_resource", json::array{json::value(uri)});
  // not_found is tested first, so an answer carrying both members gets RESOURCE_NOT_FOUND.
  if (const json::value* missing = core::member(answer, "not_found")) {
    throw RpcError(RESOURCE_NOT_FOUND, core::as_text(*missing));
  }
  if (const json::value* invalid = core::member(answer, "invalid")) {
    throw RpcError(INVALID_PARAMS, core::as_text(*invalid));
  }
  return json::object{{"contents", objects_of(answer, "contents", "mcp_read_resource")}};
}

json::object McpServer::program_answer(std::string_view name, json::array args,
                                       bool failure_is_error) {
  json::value answer;
  try {
    answer = program_.call(name, std::move(args));
  } catch (const ProgramFailure& failure) {
    // The original ProgramFailure is rethrown for a caller that turns it into something else
    // itself.
    if (!failure_is_error) throw;
    throw RpcError(INTERNAL_ERROR, failure.what());
  }
  if (!answer.is_object()) {
    throw RpcError(INTERNAL_ERROR, "The program's " + std::string(name) + " answered no object");
  }
  return std::move(answer.get_object());
}

}  // namespace quillmoor::mcp
