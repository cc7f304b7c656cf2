// The real program as a headless host, on a temporary data folder: JSON lines
// in, its answers collected by id.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/test_support.h"

namespace quillmoor::shell {

namespace fs = std::filesystem;

// The command that starts the program as a headless host on `app_dir`.
std::vector<std::string> headless_host_command(const fs::path& app_dir,
                                               const std::vector<std::string>& flags = {});

struct HostRun {
  int exit_code = -1;                         // -1 when it did not exit by itself
  std::vector<json::object> answers;          // in the order they were written
  std::map<std::string, json::object> by_id;  // keyed by the id's compact JSON text
  std::string output;                         // everything written, as written
  std::string errors;                         // the error output

  const json::value& result(const std::string& id) { return by_id[id]["result"]; }
};

// Runs the host on `lines` until it has read them all and ended; its files go to
// `work_dir`. Every line it writes must be a JSON object, or the test fails.
HostRun run_headless_host(const fs::path& work_dir, const fs::path& app_dir,
                          const std::vector<std::string>& lines,
                          const std::vector<std::string>& flags = {});
// The same with `input` as it is, line ends and all.
HostRun run_headless_host_on(const fs::path& work_dir, const fs::path& app_dir,
                             const std::string& input, const std::vector<std::string>& flags = {});

// A test of the host on a program folder holding an empty front-end build.
class HostTest : public quillmoor::testing::DataFolderTest {
 protected:
  void SetUp() override;

  fs::path app_dir() const { return root() / "app"; }
  fs::path web_root() const { return app_dir() / "ai-workspace-ui" / "dist" / "client"; }
  fs::path data_file() const { return data_root() / "data" / "notes.json"; }
  fs::path log_file() const { return data_root() / "desktop.log"; }

  HostRun run(const std::vector<std::string>& lines, const std::vector<std::string>& flags = {}) {
    return run_headless_host(root(), app_dir(), lines, flags);
  }
  // One run that must end well. Calls within a run may overlap, runs may not.
  HostRun step(const std::vector<std::string>& lines);
  // The line that makes the next dialog choose `path`.
  static std::string dialog_answer(const fs::path& path);
};

}  // namespace quillmoor::shell
