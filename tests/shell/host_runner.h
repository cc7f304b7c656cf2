// Runs the real program's headless host on a list of JSON lines and collects
// its answers by id.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/test_support.h"

namespace quillmoor::shell {

struct HostAnswers {
  int exit_code = -1;
  std::map<std::string, json::object> by_id;  // keyed by the id's compact JSON text

  const json::value& result(const std::string& id) { return by_id[id]["result"]; }
};

inline HostAnswers run_headless_host(const std::filesystem::path& work_dir,
                                     const std::filesystem::path& app_dir,
                                     const std::vector<std::string>& lines) {
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  quillmoor::testing::write_text(work_dir / "in.jsonl", input);
  std::string command = std::string(QUILLMOOR_BINARY) + " --headless --app-dir '" +
                        app_dir.string() + "' < '" + (work_dir / "in.jsonl").string() + "' > '" +
                        (work_dir / "out.jsonl").string() + "' 2>/dev/null";
  int status = std::system(command.c_str());
  HostAnswers answers;
  answers.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream out(quillmoor::testing::read_text(work_dir / "out.jsonl"));
  for (std::string line; std::getline(out, line);) {
    auto parsed = core::parse_json(line);
    if (!parsed || !parsed->is_object()) continue;
    answers.by_id[core::to_json_compact(parsed->get_object().at("id"))] = parsed->get_object();
  }
  return answers;
}

}  // namespace quillmoor::shell
