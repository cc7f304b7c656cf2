// JSON-RPC 2.0 as the MCP server speaks it on stdio: one message a line, the
// answers and error codes it writes, and the protocol revision a client gets.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::mcp {

// The error codes of JSON-RPC, and MCP's own for a resource that is not there.
inline constexpr int PARSE_ERROR = -32700;
inline constexpr int INVALID_REQUEST = -32600;
inline constexpr int METHOD_NOT_FOUND = -32601;
inline constexpr int INVALID_PARAMS = -32602;
inline constexpr int INTERNAL_ERROR = -32603;
inline constexpr int RESOURCE_NOT_FOUND = -32002;

// A request answered with an error instead of a result.
class RpcError : public std::runtime_error {
 public:
  RpcError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// One line of input as the server reads it.
struct Message {
  enum class Kind {
    request,       // a method call with an id: answered
    notification,  // a method call without one: never answered
    response,      // an answer to a request of ours (the server sends none): ignored
    refused,       // not a message the server can take: `refusal` is its answer
  };
  Kind kind = Kind::refused;
  json::value id;       // a request's id, or what the refusal answers to (null when unknown)
  std::string method;   // request and notification
  json::object params;  // {} when the message has none
  std::string refusal;  // kind refused: the whole error line
};

// Reads one line. Text that is no JSON is refused with PARSE_ERROR, a batch (an
// array) or anything else that is no request with INVALID_REQUEST, params that
// are not an object with INVALID_PARAMS.
Message read_message(std::string_view line);

// The compact lines of a result and of an error (no line break at the end).
std::string result_line(const json::value& id, json::value result);
std::string error_line(const json::value& id, int code, std::string_view message);

// Protocol revisions are dates, so later ones sort after earlier ones as text.
inline constexpr std::string_view REVISION_2024_11_05 = "2024-11-05";
inline constexpr std::string_view REVISION_2025_03_26 = "2025-03-26";
inline constexpr std::string_view REVISION_2025_06_18 = "2025-06-18";
inline constexpr std::string_view LATEST_REVISION = REVISION_2025_06_18;

// The revision answered to a client that asks for `requested`: that one when the
// server speaks it, otherwise the latest (the client then decides whether it can
// go on).
std::string_view negotiate_revision(std::string_view requested);

}  // namespace quillmoor::mcp
