// The agent configuration: the assistant's model choice and behaviour settings,
// kept in agent_config.toml in the data folder. The user may edit the file by
// hand, so loading accepts anything and repairs what it cannot read.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::agent {

inline constexpr std::array<std::string_view, 3> APPROVAL_POLICIES = {"always", "trusted",
                                                                      "read_only"};
inline constexpr std::array<std::string_view, 3> PERMISSION_MODES = {"read_only", "work_write",
                                                                     "full_access"};
inline constexpr std::array<std::string_view, 4> REASONING_EFFORTS = {"low", "medium", "high",
                                                                      "default"};

// Every default, with the address and model of the "openai" provider.
json::object default_agent_config();
// Whether the agent section forbids writes: its permission mode or its approval
// policy is "read_only".
bool writes_refused(const json::object& agent);
// The four sections with exactly their own keys, in order; total on any value.
json::object normalize_agent_config(const json::value& value);
// The file text (normalises first).
std::string serialize_agent_config(const json::value& config);
// Reads TOML text into a JSON value; nothing when the text is not valid TOML
// (a byte-order mark or bytes that are not UTF-8 included).
std::optional<json::value> parse_agent_toml(std::string_view text);

class AgentConfigStore {
 public:
  explicit AgentConfigStore(std::filesystem::path path) : path_(std::move(path)) {}

  // The configuration in force: the defaults for a missing file, the defaults
  // after setting aside a file that cannot be read or parsed.
  json::object load();
  // Writes the normalised configuration atomically and returns it.
  json::object save(const json::value& config);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quillmoor::agent
