#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace quillmoor::app {

struct StartOptions {
  std::optional<std::filesystem::path> app_dir;  // default: platform::default_app_dir()
  bool headless = false;                         // JSON lines on stdin/stdout instead of the window
  bool unbound = false;                          // with headless: bind no window
  bool attach = false;  // with headless: through the running program's control socket
  bool serve = false;   // the browser host on 127.0.0.1 instead of the window
  int port = 0;         // with serve: 0 takes a free port
};

// The whole start-up; returns the process exit code.
int run(const StartOptions& options);
int print_version(const StartOptions& options, std::ostream& out);

}  // namespace quillmoor::app
