// Start-up: check the front-end, construct the bridge, bind a window, run the
// host's loop until it ends.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/startup.h"
#include "mcp/mcp_command.h"

namespace {

// --help shows one line per option: the option with the name of its value, then
// what it does. Which options go together is said in that text, not in the
// option column, where it would push the text onto a line of its own.
class OneLineFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string& value = option->get_option_text();
    return value.empty() ? std::string() : " " + value;
  }
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Quillmoor记事本 — a local-first work notebook with an AI assistant"};
  cli.formatter(std::make_shared<OneLineFormatter>());
  cli.get_formatter()->column_width(18);
  cli.footer("Without options the notebook opens in its window. See quillmoor(1).");
  quillmoor::app::StartOptions options;
  std::string app_dir;
  bool show_version = false;
  cli.add_option("--app-dir", app_dir, "Program folder holding the resources and the front-end")
      ->option_text("DIR");
  cli.add_flag("--headless", options.headless,
               "Answer bridge calls as JSON lines on stdin/stdout (not with --serve)");
  cli.add_flag("--unbound", options.unbound, "With --headless: bind no window");
  cli.add_flag("--attach", options.attach,
               "With --headless: send the calls to the program that has the notebook open, or "
               "open it here when none has")
      ->needs("--headless");
  auto* serve = cli.add_flag(
      "--serve", options.serve,
      "Serve the notebook to a browser tab on 127.0.0.1 (prints its address; not with --headless)");
  cli.add_option("--port", options.port,
                 "With --serve: the port, 0 to 65535; a free one when omitted")
      ->option_text("N")
      ->check(CLI::Range(0, 65535))
      ->needs(serve);
  serve->excludes("--headless");
  cli.add_flag("--version", show_version, "Print the release and exit");
  // AI tools start this themselves; it never opens a window.
  CLI::App* mcp = cli.add_subcommand(
      "mcp", "Serve the notebook to AI tools as a Model Context Protocol server on stdin/stdout");
  mcp->add_option("--app-dir", app_dir, "Program folder holding the resources")->option_text("DIR");
  mcp->footer("One JSON-RPC message a line on stdin and stdout; events go to desktop.log.");
  CLI11_PARSE(cli, argc, argv);
  if (!app_dir.empty()) options.app_dir = app_dir;
  if (*mcp) return quillmoor::mcp::run_mcp_command(options.app_dir, std::cin, std::cout);
  if (show_version) return quillmoor::app::print_version(options, std::cout);
  return quillmoor::app::run(options);
}
