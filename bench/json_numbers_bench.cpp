// What reading every fractional number again with std::from_chars costs: our
// reader against Boost.JSON's own on the same text, one full of doubles and one
// of a notebook's usual mix (mostly text, integers).
#include <benchmark/benchmark.h>

#include <random>

#include "core/json.h"
#include "synthetic_notebook.h"

namespace quillmoor::bench {
namespace {

std::string doubles_text() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> moderate(-1e9, 1e9);
  json::array numbers;
  for (int i = 0; i < 200000; ++i) numbers.emplace_back(moderate(random));
  return core::to_json_compact(numbers);
}

std::string notebook_text() { return core::to_json_indented(synthetic_notebook(1000)); }

void BM_OurReader(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(core::parse_json(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_BoostReader(benchmark::State& state, const std::string& text) {
  json::parse_options options;
  options.max_depth = core::kMaxJsonDepth;
  for (auto _ : state) {
    boost::system::error_code ec;
    benchmark::DoNotOptimize(json::parse(text, ec, {}, options));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

const std::string& doubles() {
  static const std::string text = doubles_text();
  return text;
}
const std::string& notebook() {
  static const std::string text = notebook_text();
  return text;
}

BENCHMARK_CAPTURE(BM_OurReader, doubles, doubles())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoostReader, doubles, doubles())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurReader, notebook, notebook())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoostReader, notebook, notebook())->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmoor::bench

BENCHMARK_MAIN();
