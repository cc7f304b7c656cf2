// The JSON reader and the notebook as the store loads it. Any bytes are read as
// JSON (whole, and in pieces of several sizes, which must agree) and normalised
// into a notebook, then put in notes.json and loaded as at
// start-up. What the program writes must read back as the same data, and a
// normalised notebook must come out of normalising unchanged.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "core/json.h"
#include "notebook/data_store.h"
#include "support/fuzz_support.h"

namespace quillmoor::fuzz {
namespace {

// A readable dated backup, for the loads that find notes.json damaged.
constexpr std::string_view kGoodBackup = R"({
  "schema_version": 2,
  "memo": "备份里的备忘",
  "todos": [{"id": "b1", "title": "从备份恢复的任务", "priority": "高", "done": false}]
})";

struct StoreFiles {
  fs::path data_file;
  fs::path backup_dir;
  fs::path legacy_file;
};

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write", path.string());
}

const StoreFiles& files() {
  static const StoreFiles made = [] {
    StoreFiles f;
    fs::path root = empty_folder("notebook");
    f.data_file = root / "data" / "notes.json";
    f.backup_dir = root / "backups";
    f.legacy_file = root / "legacy" / "notes.json";
    fs::create_directories(f.data_file.parent_path());
    fs::create_directories(f.backup_dir);
    fs::create_directories(f.legacy_file.parent_path());
    write_bytes(f.backup_dir / "notes_20240501_090000_000000.json", kGoodBackup);
    write_bytes(f.legacy_file, R"({"memo": "旧位置的记事本", "todos": []})");
    return f;
  }();
  return made;
}

// Damaged files the store set aside; the good backup stays for the next input.
void remove_corrupt_copies() {
  for (const auto& entry : fs::directory_iterator(files().backup_dir)) {
    if (entry.path().filename().string().starts_with("notes_corrupt_")) fs::remove(entry.path());
  }
}

}  // namespace
}  // namespace quillmoor::fuzz

using namespace quillmoor;
using namespace quillmoor::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  files();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  notebook::JsonDataStore store(files().data_file, files().backup_dir, files().legacy_file);

  // Read as the store reads a file, in pieces of any size, it is the same value
  // (or the same refusal) as read whole.
  std::optional<json::value> parsed = core::parse_json(text);
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{4097}, std::size_t{4098}, std::size_t{4099}}) {
    std::optional<json::value> in_pieces =
        core::parse_json_in_pieces([&](const core::TextSink& put) {
          for (std::size_t at = 0; at < text.size(); at += piece) put(text.substr(at, piece));
        });
    if (in_pieces.has_value() != parsed.has_value()) fail("read in pieces differently from whole");
    if (parsed) expect_same(*in_pieces, *parsed, "the value read in pieces");
  }

  if (parsed) {
    expect_reads_back(*parsed, "the value read");
    json::object document = store.normalize(*parsed);
    expect_same(store.normalize(document), document, "a normalised notebook normalised again");
    expect_reads_back(document, "the normalised notebook");
  }

  // The same bytes as notes.json at start-up; no input at all stands for a
  // first start after an update, with only the notebook beside the program.
  if (size == 0) {
    fs::remove(files().data_file);
  } else {
    write_bytes(files().data_file, text);
  }
  json::object loaded = store.load();
  expect_same(read_written_json(files().data_file, "notes.json after loading"), loaded,
              "notes.json after loading");
  remove_corrupt_copies();
  return 0;
}
