// The MCP server: answers an AI tool's requests one at a time. The notebook's
// tools and resources are the program's own; the server forwards the requests to
// its mcp_* calls through a ProgramLink and fits the answers to the protocol
// revision the client negotiated.
#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::mcp {

// The program's call failed, or the program could not be reached; the message
// says which, in the program's words.
class ProgramFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProgramLink {
 public:
  virtual ~ProgramLink() = default;
  // The result of the program's call `name`; throws ProgramFailure.
  virtual json::value call(std::string_view name, json::array args) = 0;
};

class McpServer {
 public:
  // `version` is the program's release, told to the client.
  McpServer(ProgramLink& program, std::string version);

  // The answer line to one line of input; nothing for a notification, an answer
  // of the client's or a blank line. A request before `initialize` is served in
  // the latest revision.
  std::optional<std::string> answer(std::string_view line);
  // Answers each line of `in` on `out` in turn until the input ends or the
  // output fails.
  void run(std::istream& in, std::ostream& out);

 private:
  json::value handle(const std::string& method, const json::object& params);
  json::object initialize(const json::object& params);
  json::object list_tools();
  json::object call_tool(const json::object& params);
  json::object list_resources();
  json::object read_resource(const json::object& params);
  // The program's answer to a call that answers an object; -32603 otherwise, and
  // for a failure of the program unless the caller takes the ProgramFailure.
  json::object program_answer(std::string_view name, json::array args,
                              bool failure_is_error = true);

  ProgramLink& program_;
  std::string version_;
  std::string revision_;
};

}  // namespace quillmoor::mcp
