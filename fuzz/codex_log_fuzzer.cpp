// A Codex session log as the CLI may have left it: any bytes, read as a log.
// The marker search must find what a plain search finds at every vector width,
// and a memory made from the log must keep its own rules: at most 36 messages,
// none empty, none over 3000 characters, no repeat of the one before, valid
// UTF-8 — and normalising it, as every load does, must leave its messages alone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "core/text.h"
#include "memory/codex_session.h"
#include "memory/marker_search.h"
#include "notebook/assistant_records.h"
#include "support/fuzz_support.h"

namespace quillmoor::fuzz {
namespace {

constexpr std::array<std::string_view, 2> kMarkers = {"\"event_msg\"", "\"session_meta\""};

const fs::path& log_file() {
  static const fs::path file =
      empty_folder("codex") /
      "rollout-2025-09-18T10-11-12-0199abcd-1234-7bbb-8ccc-00000000000f.jsonl";
  return file;
}

void expect_search_agrees(std::string_view text) {
  const memory::MarkerSearch search(kMarkers);
  for (std::size_t from : {std::size_t{0}, text.size() / 3, text.size() / 2}) {
    std::size_t want = std::string_view::npos;
    for (std::string_view marker : kMarkers) want = std::min(want, text.find(marker, from));
    for (auto width : {memory::MarkerSearch::Width::kWidest, memory::MarkerSearch::Width::k32,
                       memory::MarkerSearch::Width::k16, memory::MarkerSearch::Width::kOneByOne}) {
      if (search.find(text, from, width) != want) {
        fail("the marker search missed or invented a marker", text);
      }
    }
  }
}

void expect_memory_rules(const json::object& memory) {
  const json::array& messages = memory.at("messages").as_array();
  if (messages.empty() || messages.size() > memory::kMessagesKept) {
    fail("a memory with a wrong number of messages", core::to_json_compact(memory));
  }
  const json::object* before = nullptr;
  for (const json::value& item : messages) {
    const json::object& message = item.as_object();
    const std::string_view role = message.at("role").as_string();
    const std::string_view text = message.at("text").as_string();
    if ((role != "user" && role != "assistant") || text.empty() || core::cp_length(text) > 3000 ||
        !core::is_valid_utf8(text)) {
      fail("a memory message breaks its rules", core::to_json_compact(message));
    }
    if (before != nullptr && before->at("role") == message.at("role") &&
        before->at("text") == message.at("text")) {
      fail("a memory repeats the message before", core::to_json_compact(memory));
    }
    before = &message;
  }
  const json::array normalised = notebook::normalize_agent_memories(json::array{memory});
  if (normalised.size() != 1)
    fail("a new memory does not survive a load", core::to_json_compact(memory));
  expect_same(normalised.front().at("messages"), memory.at("messages"),
              "the messages of a new memory after a load");
}

}  // namespace
}  // namespace quillmoor::fuzz

using namespace quillmoor;
using namespace quillmoor::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  expect_search_agrees(text);
  {
    std::ofstream out(log_file(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) fail("cannot write", log_file().string());
  }
  const memory::SessionIndexEntry entry{"", ""};
  if (std::optional<json::object> memory = memory::parse_codex_session(log_file(), &entry)) {
    expect_memory_rules(*memory);
  }
  return 0;
}
