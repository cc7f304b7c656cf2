// search_workspace over a 600-file tree beside `grep -rn` on the same tree.
// Run: build/workspace_search_bench   (the tree is generated in a temporary folder)
// The needle is rare, so both read every file instead of stopping at 60 results.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/workspace_tools.h"

namespace {

namespace fs = std::filesystem;

const fs::path& tree() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "quillmoor-search-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path base = pattern;
    for (int folder = 0; folder < 30; ++folder) {
      const fs::path dir = base / ("module" + std::to_string(folder));
      fs::create_directories(dir);
      for (int file = 0; file < 20; ++file) {
        std::ofstream out(dir / ("source" + std::to_string(file) + ".cpp"));
        for (int line = 0; line < 300; ++line) {
          out << "  const auto value_" << line << " = compute(input, " << line
              << ");  // ordinary code line\n";
          if (line == 150 && file % 15 == 0) out << "  // RareNeedle marks this spot\n";
        }
      }
    }
    return base;
  }();
  return root;
}

void BM_SearchWorkspace(benchmark::State& state) {
  const std::string root = tree().string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillmoor::tools::search_workspace(root, "RareNeedle"));
  }
}
BENCHMARK(BM_SearchWorkspace)->Unit(benchmark::kMillisecond);

void BM_GrepRn(benchmark::State& state) {
  const std::string command = "grep -rn RareNeedle '" + tree().string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
  }
}
BENCHMARK(BM_GrepRn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(tree(), ec);
  return 0;
}
