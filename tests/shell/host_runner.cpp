/*
 * Starts the program with --headless and collects what it writes. run_headless_host adds a newline
 * after each request line and hands the text to run_headless_host_on. That function writes the
 * text to in.jsonl in the work folder, runs the program with that file as input and out.jsonl and
 * err.txt as outputs, and gives up after kHostRunGiveUp. Each output line is parsed and kept both
 * in order and under the compact JSON of its id, so a later answer with the same id replaces the
 * earlier one in by_id.
 */
#include "host_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "support/child_process.h"

namespace quillmoor::shell {

namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::Stream;

// Long sessions under the sanitizers take minutes; a host that hangs is killed
// here, before the test runner's own limit, so the failure says what hung.
constexpr std::chrono::minutes kHostRunGiveUp{4};

}  // namespace

std::vector<std::string> headless_host_command(const fs::path& app_dir,
                                               const std::vector<std::string>& flags) {
  // Flags go between --headless and --app-dir: {"--unbound"} gives binary --headless --unbound
  // --app-dir dir.
  std::vector<std::string> command = {QUILLMOOR_BINARY, "--headless"};
  command.insert(command.end(), flags.begin(), flags.end());
  command.insert(command.end(), {"--app-dir", app_dir.string()});
  return command;
}

HostRun run_headless_host(const fs::path& work_dir, const fs::path& app_dir,
                          const std::vector<std::string>& lines,
                          const std::vector<std::string>& flags) {
  std::string input;
  for (const auto& line : lines) input += line + "\n";
  return run_headless_host_on(work_dir, app_dir, input, flags);
}

HostRun run_headless_host_on(const fs::path& work_dir, const fs::path& app_dir,
                             const std::string& input, const std::vector<std::string>& flags) {
  const fs::path in = work_dir / "in.jsonl";
  const fs::path out = work_dir / "out.jsonl";
  const fs::path err = work_dir / "err.txt";
  quillmoor::testing::write_text(in, input);
  quillmoor::testing::Ending ending =
      quillmoor::testing::run_program(headless_host_command(app_dir, flags),
                                      quillmoor::testing::SpawnOptions()
                                          .in(Stream::file(in))
                                          .out(Stream::file(out))
                                          .err(Stream::file(err)),
                                      kHostRunGiveUp);
  EXPECT_FALSE(ending.gave_up) << "the host did not end";

  HostRun run;
  // A kill by signal or by the time limit gives -1, so exit_code holds the program's own code only
  // after an ordinary end.
  run.exit_code = ending.signal == 0 && !ending.gave_up ? ending.exit_code : -1;
  run.output = read_text(out);
  run.errors = read_text(err);
  std::istringstream answers(run.output);
  for (std::string line; std::getline(answers, line);) {
    auto parsed = core::parse_json(line);
    if (!parsed || !parsed->is_object()) {
      ADD_FAILURE() << "the host wrote a line that is no JSON object: " << line;
      continue;
    }
    run.answers.push_back(parsed->get_object());
    run.by_id[core::to_json_compact(parsed->get_object().at("id"))] = parsed->get_object();
  }
  return run;
}

void HostTest::SetUp() {
  DataFolderTest::SetUp();
  // An empty build folder is enough for the host to start; without it the program ends before
  // touching data.
  fs::create_directories(web_root());
}

HostRun HostTest::step(const std::vector<std::string>& lines) {
  HostRun run = this->run(lines);
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  return run;
}

std::string HostTest::dialog_answer(const fs::path& path) {
  // The path is written as a JSON string, so quotes and non-ASCII characters in it are escaped;
  // every such line uses id "d".
  return R"({"id": "d", "control": "dialog", "answer": )" +
         core::to_json_compact(json::string(path.string())) + "}";
}

}  // namespace quillmoor::shell
