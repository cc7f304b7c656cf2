// `quillmoor mcp`: the notebook as an MCP server for AI tools, on stdin/stdout.
// Nothing but protocol messages goes to stdout; events go to the program's log.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace quillmoor::mcp {

// Serves until the input ends; returns the process exit code. `app_dir` as for
// the program (default: platform::default_app_dir()).
int run_mcp_command(const std::optional<std::filesystem::path>& app_dir, std::istream& in,
                    std::ostream& out);

}  // namespace quillmoor::mcp
