// Importing Codex logs beside `grep -c '"event_msg"'` over the same files.
// Run: build/codex_import_bench   (about 250 MB of logs are generated in a
// temporary folder, in the CLI's format: mostly response items and tool output,
// with the conversation's event lines between them)
// peak_rss_growth_MB is how far the process's peak resident memory rose during
// the imports, over what it was once the logs were written.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/json.h"
#include "memory/codex_import.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

constexpr int kSessions = 40;
constexpr std::size_t kBytesPerSession = 6'200'000;

std::string event(std::string_view kind, std::string_view message, std::string_view extra = "") {
  return json::serialize(json::object{
      {"timestamp", "2025-09-18T10:01:00.000Z"},
      {"type", "event_msg"},
      {"payload", json::object{{"type", kind}, {"message", message}, {"phase", extra}}}});
}

void write_session(const fs::path& file, int n, std::mt19937& random) {
  std::ofstream out(file, std::ios::binary);
  out << R"({"timestamp":"2025-09-18T10:00:00.000Z","type":"session_meta","payload":{"id":"0199)"
      << n << R"(-aaaa","cwd":"/home/me/project","originator":"codex_cli_rs"}})" << '\n';
  std::size_t written = 0;
  std::uniform_int_distribution<int> output_size(500, 24000);
  int turn = 0;
  while (written < kBytesPerSession) {
    std::string lines;
    lines += event("user_message", "Please look at module " + std::to_string(turn) +
                                       " and fix the failing test; api_key=abcdef123456") +
             "\n";
    lines +=
        R"({"timestamp":"2025-09-18T10:01:00.000Z","type":"turn_context","payload":{"cwd":"/home/me/project","model":"gpt-5"}})"
        "\n";
    for (int call = 0; call < 6; ++call) {
      // Tool output reads like source code and test logs.
      std::string output;
      const std::size_t size = static_cast<std::size_t>(output_size(random));
      for (int line = 0; output.size() < size; ++line) {
        output += "  const auto value_" + std::to_string(line) + " = compute(input, \"step\", " +
                  std::to_string(line * 7) + ");  // see test_module_" + std::to_string(turn) +
                  ".cpp\n";
      }
      lines += json::serialize(json::object{
                   {"timestamp", "2025-09-18T10:01:30.000Z"},
                   {"type", "response_item"},
                   {"payload", json::object{{"type", "function_call_output"},
                                            {"call_id", "call_" + std::to_string(call)},
                                            {"output", output}}}}) +
               "\n";
      lines += event("agent_message", "Checking the next file", "commentary") + "\n";
      lines +=
          R"({"timestamp":"2025-09-18T10:01:31.000Z","type":"event_msg","payload":{"type":"token_count","info":null}})"
          "\n";
    }
    lines += event("agent_message", "The test passes again after the fix " + std::to_string(turn),
                   "final_answer") +
             "\n";
    out << lines;
    written += lines.size();
    ++turn;
  }
}

const fs::path& codex_folder() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "quillmoor-codex-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path base = pattern;
    const fs::path day = base / "sessions" / "2025" / "09" / "18";
    fs::create_directories(day);
    std::mt19937 random(7);
    for (int n = 0; n < kSessions; ++n) {
      write_session(day / ("rollout-2025-09-18T10-00-00-session" + std::to_string(n) + ".jsonl"), n,
                    random);
    }
    return base;
  }();
  return root;
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ImportCodexMemories(benchmark::State& state) {
  const std::string root = codex_folder().string();
  const long before = peak_rss_kb();
  std::int64_t imported = 0;
  for (auto _ : state) {
    quillmoor::memory::ImportResult result = quillmoor::memory::import_codex_memories(root, 100);
    imported = result.imported;
    benchmark::DoNotOptimize(result);
  }
  state.counters["sessions"] = static_cast<double>(imported);
  state.counters["peak_rss_growth_MB"] = static_cast<double>(peak_rss_kb() - before) / 1024.0;
}
BENCHMARK(BM_ImportCodexMemories)->Unit(benchmark::kMillisecond);

void BM_GrepCountEventLines(benchmark::State& state) {
  const std::string command =
      "grep -rc '\"event_msg\"' '" + codex_folder().string() + "/sessions' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
  }
}
BENCHMARK(BM_GrepCountEventLines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Both read from the page cache: the first reading warms it.
  const std::string warm = "cat '" + codex_folder().string() + "'/sessions/*/*/*/* > /dev/null";
  if (std::system(warm.c_str()) != 0) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(codex_folder(), ec);
}
