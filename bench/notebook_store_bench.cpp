// What a save and a start cost on a large notebook: every change normalises,
// writes and forces the whole document to disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "core/files.h"
#include "notebook/data_store.h"
#include "notebook/document.h"
#include "synthetic_notebook.h"

namespace quillmoor::bench {
namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX in place with a unique name and creates the folder; a benchmark has
// no error path, so failure aborts, and the destructor removes the whole tree, including files the
// store wrote.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "quillmoor-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Scratch() { fs::remove_all(path); }
  fs::path path;
};

// The byte count is the size of the indented JSON, computed once after the loop, so throughput
// reads as bytes of notes.json per second even though only normalisation is timed.
void BM_Normalize(benchmark::State& state) {
  json::object doc = synthetic_notebook(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(notebook::normalize_document(doc));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(core::to_json_indented(doc).size()));
}

void BM_Serialize(benchmark::State& state) {
  json::object doc = synthetic_notebook(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(core::to_json_indented(doc));
}

void BM_Parse(benchmark::State& state) {
  std::string text =
      core::to_json_indented(synthetic_notebook(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(core::parse_json(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The same document is saved on every iteration, so each save after the first replaces an existing
// notes.json in the scratch folder.
void BM_SaveWithBackup(benchmark::State& state) {
  Scratch scratch;
  notebook::JsonDataStore store(scratch.path / "data" / "notes.json", scratch.path / "backups");
  json::object doc = synthetic_notebook(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) store.save(doc, true);
}

// One untimed save before the loop gives load a file to read, so only the load is measured.
void BM_Load(benchmark::State& state) {
  Scratch scratch;
  notebook::JsonDataStore store(scratch.path / "data" / "notes.json", scratch.path / "backups");
  json::object doc = synthetic_notebook(static_cast<std::size_t>(state.range(0)));
  store.save(doc, false);
  for (auto _ : state) benchmark::DoNotOptimize(store.load());
}

// 1000 units ≈ 1 MB of notes.json, 18000 ≈ 18 MB.
BENCHMARK(BM_Normalize)->Arg(1000)->Arg(18000)->Unit(benchmark::kMillisecond);
// Each Arg becomes state.range(0), the scale handed to synthetic_notebook.
BENCHMARK(BM_Serialize)->Arg(1000)->Arg(18000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Arg(1000)->Arg(18000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWithBackup)->Arg(1000)->Arg(18000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(1000)->Arg(18000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmoor::bench

BENCHMARK_MAIN();
