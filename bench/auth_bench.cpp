// How long the account's password work takes: one scrypt hash, and a whole
// sign-in (hash, compare, save of auth.json).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "account/auth_store.h"

namespace {

namespace fs = std::filesystem;
using quillmoor::account::LocalAuthStore;

void BM_PasswordHash(benchmark::State& state) {
  // A fixed salt of SALT_BYTES copies of 's' gives every iteration identical input, so only the
  // hash itself is timed.
  const std::string salt(LocalAuthStore::SALT_BYTES, 's');
  for (auto _ : state) {
    benchmark::DoNotOptimize(LocalAuthStore::_hash_password("correct horse battery", salt));
  }
}
BENCHMARK(BM_PasswordHash)->Unit(benchmark::kMillisecond);

void BM_SignIn(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "quillmoor-bench-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the folder. Without a folder the benchmark is
  // skipped, since the store has nowhere to save.
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path folder = pattern;
  {
    LocalAuthStore store(folder / "auth.json");
    // Registering and signing out happen once, before timing, so the loop times only login.
    store.register_account("张三", "zhang@example.com", "correct horse battery");
    store.logout();
    for (auto _ : state) {
      benchmark::DoNotOptimize(store.login("zhang@example.com", "correct horse battery"));
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_SignIn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
