// An AI agent's round trip through `quillmoor mcp` on a large notebook, with the
// program running (the server reaches it through its control socket):
//   tools/call list_tasks {limit: 50}
//   tools/call add_task
// each from the request written to the answer read, as the agent's client sees it.
//
// build/mcp_bench [scale] [calls]   (scale 18000 ≈ 18 MB, the default; 20 calls)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_run.h"
#include "core/files.h"
#include "core/json.h"
#include "spawned_program.h"
#include "synthetic_notebook.h"

namespace quillmoor::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds as a double, so a round trip under one millisecond keeps its fraction; the steady
// clock is used because it never jumps when the system clock is set.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A plain substring search on the raw answer line, with no JSON parsing; on a miss it throws with
// the label and at most the first 300 characters of the answer, and main turns that into exit code
// 1.
void expect(std::string_view answer, std::string_view wanted, const char* what) {
  if (answer.find(wanted) == std::string_view::npos) {
    throw std::runtime_error(std::string(what) + ": " + std::string(answer.substr(0, 300)));
  }
}

int run(int argc, char** argv) {
  // Non-numeric arguments make stoul or stoi throw, which main reports; the defaults are scale
  // 18000 and 20 calls per tool.
  const std::size_t scale = argc > 1 ? std::stoul(argv[1]) : 18000;
  const int calls = argc > 2 ? std::stoi(argv[2]) : 20;
  // The program is expected beside this benchmark's own executable, found through the Linux
  // /proc/self/exe link.
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "quillmoor";

  Scratch root;
  // SpawnedProgram sets APPDATA to root/appdata for both programs started below, so this folder
  // lies under their appdata.
  const fs::path data = root.path / "appdata" / "QuillmoorNotebook" / "data";
  fs::create_directories(data);
  fs::create_directories(root.path / "home");
  json::object document = synthetic_notebook(scale);
  const std::string text = core::to_json_indented(document);
  core::write_file_atomic(data / "notes.json", text);

  // The program holds the notebook; its first answer means it listens.
  SpawnedProgram holder(program, root.path, {"--headless", "--unbound"});
  // The server is started only after the holder has answered, so it never looks for the control
  // socket before the holder is listening.
  expect(holder.call(1, "get_state_version", "[]"), "\"result\"", "the program");
  SpawnedProgram server(program, root.path, {"mcp"});
  // The initialize exchange must come first; the following notification carries no id, so no
  // answer line is read after it.
  server.send(
      R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}})");
  expect(server.read_line(), "\"protocolVersion\"", "initialize");
  server.send(R"({"jsonrpc": "2.0", "method": "notifications/initialized"})");

  // Each call gets id 1000+i, so both tools reuse the same ids, which works because every call is
  // answered before the next is sent; the answer check runs after the time is taken, so the search
  // is not timed.
  auto time_calls = [&](const char* tool, const std::string& arguments) {
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
      const std::string id = std::to_string(1000 + i);
      const std::string request = R"({"jsonrpc": "2.0", "id": )" + id +
                                  R"(, "method": "tools/call", "params": {"name": ")" + tool +
                                  R"(", "arguments": )" + arguments + "}}";
      const auto start = Clock::now();
      server.send(request);
      // The view points into the shared answer buffer and is valid only until the next read_line,
      // so it is checked before the next send.
      const std::string_view answer = server.read_line();
      times.push_back(ms_since(start));
      expect(answer, "\"structuredContent\"", tool);
    }
    return times;
  };
  const std::vector<double> listing = time_calls("list_tasks", R"({"limit": 50})");
  // list_tasks runs first, so every one of its calls sees the notebook before any add_task has
  // added to it.
  const std::vector<double> adding = time_calls("add_task", R"({"text": "代理加的基准任务"})");
  // The server is finished before the holder; finish throws if either exits with a nonzero status,
  // and the peak memory it returns is not used here.
  server.finish();
  holder.finish();

  std::printf("machine: %s\n", machine().c_str());
  std::printf("notebook: scale %zu, %.1f MB (%zu todos), %d calls each, program running\n\n", scale,
              static_cast<double>(text.size()) / 1e6, document["todos"].as_array().size(), calls);
  std::printf("| round trip through `quillmoor mcp` | median | min | max | goal | met |\n");
  std::printf("|---|---|---|---|---|---|\n");
  // times is taken by value so the sort leaves the caller's vector untouched; min and max come
  // from the sorted ends, and the goal column compares only the median with 50 ms.
  auto row = [](const char* what, std::vector<double> times) {
    const double mid = median(times);
    std::sort(times.begin(), times.end());
    std::printf("| %s | %.1f ms | %.1f ms | %.1f ms | ≤ 50 ms | %s |\n", what, mid, times.front(),
                times.back(), mid <= 50 ? "yes" : "no");
  };
  row("list_tasks {limit: 50}", listing);
  row("add_task", adding);
  return 0;
}

}  // namespace
}  // namespace quillmoor::bench

// Any std::exception from the run, including a bad argument, becomes one line on stderr and exit
// code 1.
int main(int argc, char** argv) {
  try {
    return quillmoor::bench::run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "mcp_bench: %s\n", failure.what());
    return 1;
  }
}
