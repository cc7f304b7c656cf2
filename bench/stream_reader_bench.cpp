// Per-piece cost of the stream reader: a loopback fake sends 100,000 small pieces as
// fast as it can, one chunk each, and the client pulls them all. The in-memory case
// shows how much of that is line splitting and parsing alone.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "ai/chat_stream.h"
#include "ai/fake_provider.h"
#include "support/test_support.h"

namespace {

using namespace quillmoor;
using quillmoor::testing::FakeProvider;

// Every stream carries this many content pieces and one final line that ends it.
constexpr int kPieces = 100000;

// The final done line has empty content; pull_all demands exactly kPieces, so it must not yield a
// piece.
std::vector<std::string> ollama_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kPieces; ++i)
    lines.push_back(R"({"message":{"content":"字"},"done":false})"
                    "\n");
  lines.push_back(R"({"message":{"content":""},"done":true})"
                  "\n");
  return lines;
}

// Events are separated by a blank line, and the closing [DONE] event ends the stream.
std::vector<std::string> sse_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kPieces; ++i) {
    lines.push_back(R"(data: {"choices":[{"delta":{"content":"字"}}]})"
                    "\n\n");
  }
  lines.push_back("data: [DONE]\n\n");
  return lines;
}

json::array question() { return {json::object{{"role", "user"}, {"content", "q"}}}; }

// A new stream, and so a new request, is opened on each iteration; a wrong piece count marks the
// benchmark as failed instead of stopping the run.
void pull_all(const ai::AIProviderClient& client, benchmark::State& state) {
  std::size_t pieces = 0;
  auto stream = client.chat_stream(question(), "s");
  while (auto piece = stream.next()) ++pieces;
  if (pieces != kPieces) state.SkipWithError("pieces lost");
}

void set_counters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kPieces);
  // kIsRate divides the value by the measured time and kInvert inverts the result, giving
  // nanoseconds per piece: 5 iterations of 100000 pieces in 0.5 s give 5e-4 / 0.5 = 1e-3, inverted
  // to 1000 ns.
  state.counters["ns_per_piece"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPieces * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StreamLoopbackLocalChatHttp(benchmark::State& state) {
  FakeProvider server(FakeProvider::Scheme::http);
  const auto lines = ollama_lines();
  // The handler refers to lines, so it sends the same prepared lines for every request.
  server.post("/api/chat", [&](const httplib::Request&, httplib::Response& res) {
    quillmoor::testing::send_chunks(res, lines, {}, "application/x-ndjson");
  });
  const ai::AIProviderClient client(
      json::object{{"provider", "ollama"}, {"base_url", server.base_url()}, {"model", "m"}});
  for (auto _ : state) pull_all(client, state);
  set_counters(state);
}
// Five iterations, since each pulls 100,000 pieces over the network.
BENCHMARK(BM_StreamLoopbackLocalChatHttp)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StreamLoopbackChatCompletionsTls(benchmark::State& state) {
  quillmoor::testing::trust_test_ca();
  FakeProvider server(FakeProvider::Scheme::https);
  const auto lines = sse_lines();
  server.post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    quillmoor::testing::send_chunks(res, lines);
  });
  const ai::AIProviderClient client(
      json::object{{"provider", "openai"},
                   {"base_url", server.base_url() + "/v1"},
                   {"api_key_ciphertext", ai::protect_secret("sk-b")}});
  for (auto _ : state) pull_all(client, state);
  set_counters(state);
}
BENCHMARK(BM_StreamLoopbackChatCompletionsTls)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same lines split and parsed from memory, without any network.
void BM_SplitAndParseInMemory(benchmark::State& state) {
  // The body is joined once outside the timed loop.
  std::string body;
  for (const auto& line : sse_lines()) body += line;
  for (auto _ : state) {
    ai::LineSplitter splitter;
    std::size_t pieces = 0;
    // Slices of 16384 bytes generally end in the middle of an event, so the splitter has to carry
    // a partial line over to the next feed.
    for (std::size_t at = 0; at < body.size(); at += 16384) {
      splitter.feed(std::string_view(body).substr(at, 16384));
      while (auto line = splitter.next_line()) {
        // Only lines whose parse result is non-empty count as pieces; the count is kept from being
        // optimised away but is not checked.
        pieces += ai::parse_stream_line("openai", *line).empty() ? 0 : 1;
      }
    }
    benchmark::DoNotOptimize(pieces);
  }
  set_counters(state);
}
BENCHMARK(BM_SplitAndParseInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A private configuration folder for the master key, and no Secret Service.
  quillmoor::testing::TempDir home;
  // Both variables are set before Initialize, so every benchmark sees them; the bus path points at
  // nothing, so no session bus is reached.
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmoor-bench-bus", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
