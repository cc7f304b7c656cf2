/*
 * Runs the server for the command. It resolves the locations, sends logging to the program's log
 * file, reads the release version, and serves lines through a NotebookLink until the input ends.
 * Any exception from setup or from serving is logged and printed to stderr and gives the failure
 * exit code, so stdout carries only protocol lines.
 */
#include "mcp/mcp_command.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "core/log.h"
#include "mcp/mcp_server.h"
#include "mcp/program_link.h"
#include "platform/paths.h"
#include "platform/release_metadata.h"

namespace quillmoor::mcp {

int run_mcp_command(const std::optional<std::filesystem::path>& app_dir, std::istream& in,
                    std::ostream& out) {
  // A client that goes away ends the server at its next answer, not with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    platform::Locations locations =
        platform::resolve_locations(app_dir.value_or(platform::default_app_dir()));
    // The log file is set before the first log_event, so the start message lands in it.
    core::set_log_file(locations.log_file);
    const std::string version = platform::load_release_metadata(locations.version_file).version;
    core::log_event("MCP server started (" + version + ")");
    NotebookLink link(std::move(locations));
    McpServer(link, version).run(in, out);
    core::log_event("MCP server ended");
    return EXIT_SUCCESS;
  } catch (const std::exception& failure) {
    core::log_event(std::string("MCP server failed: ") + failure.what());
    std::cerr << "Fatal error: " << failure.what() << '\n';
    return EXIT_FAILURE;
  }
}

}  // namespace quillmoor::mcp
