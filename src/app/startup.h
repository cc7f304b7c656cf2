#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace quillmoor::app {

struct StartOptions {
  std::optional<std::filesystem::path> app_dir;  // default: the executable's folder
  bool headless = false;
  bool unbound = false;
};

// The whole start-up; returns the process exit code.
int run(const StartOptions& options);
int print_version(const StartOptions& options, std::ostream& out);

}  // namespace quillmoor::app
