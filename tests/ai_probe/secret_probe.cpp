// Run inside a session bus with a Secret Service: seals a secret, writes to the file
// named by its argument which store kept the master key, and opens the secret again.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base64.h"
#include "core/files.h"
#include "platform/master_key.h"
#include "platform/secrets.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // A file of its own: daemons started on the bus may write to the inherited output.
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 2;
  namespace fs = std::filesystem;
  using namespace quillmoor;
  const fs::path config =
      fs::temp_directory_path() / ("quillmoor-probe-" + std::to_string(getpid()));
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  try {
    const std::string sealed = platform::protect_secret("sk-probe-密钥");
    const auto raw = core::base64_decode(sealed);
    const bool round_trip = platform::unprotect_secret(sealed) == "sk-probe-密钥";
    std::fprintf(out, "store=%d round-trip=%s key-file=%s\n",
                 raw ? static_cast<int>((*raw)[1]) : -1, round_trip ? "ok" : "failed",
                 fs::exists(platform::master_key_file()) ? "present" : "absent");
  } catch (const std::exception& error) {
    std::fprintf(out, "failed: %s\n", error.what());
  }
  fs::remove_all(config);
  std::fclose(out);
  return 0;
}
