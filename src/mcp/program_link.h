// How the MCP server reaches the notebook, chosen again for every call: through
// the running program's control socket, or, when no program runs, by opening the
// notebook in this process for that one call under the data folder's lock. At
// no moment do two processes write the notebook, and a window started between
// two calls takes the data folder as usual.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/unique_fd.h"
#include "mcp/mcp_server.h"
#include "platform/paths.h"

namespace quillmoor::mcp {

// The connection to the running program ended before it answered.
class LinkLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One connection to the program's control socket, kept open between calls.
class SocketLink {
 public:
  // Nothing when no program listens at `path`.
  static std::optional<SocketLink> connect(const std::filesystem::path& path);
  // The call's result. Throws ProgramFailure with the program's message when the
  // call failed, LinkLost when the connection had ended or ends before the answer.
  json::value call(std::string_view name, const json::array& args);

 private:
  explicit SocketLink(core::UniqueFd fd) : fd_(std::move(fd)) {}
  std::string next_line();

  core::UniqueFd fd_;
  std::string buffered_;  // read past the last answer's line
  std::int64_t next_id_ = 1;
};

// Opens the notebook here, runs the call, and closes it again. Nothing when
// another process holds the data folder (`holder` then names it, 0 when
// unknown); ProgramFailure when the call fails.
std::optional<json::value> call_in_process(const platform::Locations& locations,
                                           std::string_view name, const json::array& args,
                                           pid_t* holder);

// The link the server uses: the running program when there is one, else the
// notebook opened here. A data folder held by a program that does not answer
// yet (one starting up) is asked again until `patience` has passed.
class NotebookLink : public ProgramLink {
 public:
  explicit NotebookLink(platform::Locations locations,
                        std::chrono::milliseconds patience = std::chrono::seconds(5));
  json::value call(std::string_view name, json::array args) override;

 private:
  platform::Locations locations_;
  std::optional<std::filesystem::path> socket_path_;
  std::chrono::milliseconds patience_;
  std::optional<SocketLink> program_;
};

}  // namespace quillmoor::mcp
