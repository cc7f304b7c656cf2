// agent_config.toml as the user may have edited it. Any bytes are read as TOML
// and normalised; the file the program writes must read back as the same
// configuration, and loading the bytes as the file must give a configuration
// that the next start finds again.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "agent/agent_config.h"
#include "support/fuzz_support.h"

namespace quillmoor::fuzz {
namespace {

const fs::path& config_file() {
  static const fs::path file = empty_folder("agent") / "agent_config.toml";
  return file;
}

// Files the store set aside as unreadable.
void remove_broken_copies() {
  for (const auto& entry : fs::directory_iterator(config_file().parent_path())) {
    if (entry.path() != config_file()) fs::remove(entry.path());
  }
}

}  // namespace
}  // namespace quillmoor::fuzz

using namespace quillmoor;
using namespace quillmoor::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  config_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (std::optional<json::value> parsed = agent::parse_agent_toml(text)) {
    json::object config = agent::normalize_agent_config(*parsed);
    expect_same(agent::normalize_agent_config(config), config,
                "a normalised agent configuration normalised again");
    const std::string written = agent::serialize_agent_config(config);
    std::optional<json::value> again = agent::parse_agent_toml(written);
    if (!again) fail("the agent configuration as written is not TOML the program reads", written);
    expect_same(agent::normalize_agent_config(*again), config,
                "the agent configuration as written and read back");
  }

  {
    std::ofstream out(config_file(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) fail("cannot write", config_file().string());
  }
  agent::AgentConfigStore store(config_file());
  json::object loaded = store.load();
  expect_same(store.load(), loaded, "the agent configuration at the next start");
  remove_broken_copies();
  return 0;
}
