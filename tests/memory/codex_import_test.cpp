#include "memory/codex_import.h"

#include "core/time_stamp.h"

#include <fstream>

#include "memory/codex_logs.h"
#include "support/codex_logs.h"
#include "support/test_support.h"

namespace quillmoor::memory {
namespace {

using namespace testing::codex;

class CodexImport : public testing::DataFolderTest {
 protected:
  fs::path codex() const { return root() / "home" / ".codex"; }
  fs::path day() const { return codex() / "sessions" / "2025" / "09" / "18"; }
  // A session with one exchange, `age` seconds older than the newest.
  fs::path session(const fs::path& folder, int n, int age) {
    fs::path file = folder / log_name(n);
    write_log(file,
              {meta_line(uuid(n), "/w"), user_line("question " + std::to_string(n)),
               agent_line("answer")},
              age);
    return file;
  }
  // A log that yields a memory, padded with a hole to `size` bytes (a sparse file).
  fs::path sized_session(int n, std::uintmax_t size, int age) {
    fs::path file = session(day(), n, age);
    const auto modified = fs::last_write_time(file);
    fs::resize_file(file, size);
    fs::last_write_time(file, modified);
    return file;
  }
  static std::vector<std::string> ids(const json::array& items) {
    std::vector<std::string> out;
    for (const json::value& item : items) out.emplace_back(item.at("id").as_string());
    return out;
  }
};

TEST_F(CodexImport, ListsBothFoldersNewestFirstWithIndexTitles) {
  session(day(), 1, 30);
  session(codex() / "archived_sessions", 2, 10);
  session(day(), 3, 20);
  session(day(), 4, 5);
  write_log(codex() / "sessions" / "notes.txt", {user_line("not a log")});
  write_index(codex(), {{{"id", uuid(1)}, {"thread_name", "  Fix login  "}, {"updated_at", "u1"}},
                        {{"id", uuid(2)}, {"thread_name", ""}, {"title", "Old title"}},
                        {{"id", uuid(3)}, {"thread_name", "first"}},
                        {{"id", uuid(3)}, {"thread_name", "second"}},
                        {{"id", uuid(4)},
                         {"thread_name",
                          "YOU ARE REVIEWING AN ACTION PROPOSED BY ANOTHER CODEX "
                          "AGENT"}}});
  {
    std::ofstream index(codex() / "session_index.jsonl", std::ios::app);
    index << "[1]\nnot json\n";
  }

  json::array listed = list_codex_sessions("~/.codex");
  EXPECT_EQ(ids(listed),
            (std::vector<std::string>{"codex:" + uuid(2), "codex:" + uuid(3), "codex:" + uuid(1)}));
  EXPECT_EQ(std::string(listed[0].at("title").as_string()), "Old title");
  EXPECT_EQ(listed[1].at("title"), "second");
  EXPECT_EQ(listed[2].at("title"), "Fix login");
  EXPECT_EQ(listed[2].at("updated_at"), "u1");
  EXPECT_EQ(std::string(listed[2].at("source_path").as_string()), (day() / log_name(1)).string());
  // The review session still used up its place among the newest.
  EXPECT_EQ(ids(list_codex_sessions(codex().string(), 2)),
            (std::vector<std::string>{"codex:" + uuid(2)}));

  // A sessions folder chosen on its own: only its logs, titles from its parent.
  json::array sessions_only = list_codex_sessions((codex() / "sessions").string());
  EXPECT_EQ(ids(sessions_only), (std::vector<std::string>{"codex:" + uuid(3), "codex:" + uuid(1)}));
  EXPECT_EQ(sessions_only[1].at("title"), "Fix login");

  EXPECT_EQ(list_codex_sessions((root() / "nowhere").string()), json::array());
}

// A session its index does not name is listed as the import names it: by its first
// question; one without a question by its file name. Either way with the log's time.
TEST_F(CodexImport, UntitledSessionsListUnderTheirFirstQuestion) {
  const fs::path asked = session(day(), 7, 0);
  write_log(day() / log_name(8), {meta_line(uuid(8), "/w"), agent_line("answer only")}, 60);
  json::array listed = list_codex_sessions(codex().string());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("title"), "question 7");
  EXPECT_EQ(std::string(listed[1].at("title").as_string()),
            log_name(8).substr(0, log_name(8).size() - 6));
  EXPECT_EQ(std::string(listed[0].at("updated_at").as_string()), core::file_time_text(asked));
  EXPECT_EQ(listed[0].at("updated_at").as_string().size(), 19u);
}

TEST_F(CodexImport, TakesTheNewestSessionsThatYieldAMemory) {
  for (int n = 1; n <= 6; ++n) session(day(), n, n * 10);
  // Two of the newest yield nothing; the import goes on past them.
  write_log(day() / log_name(20), {agent_line("agent only")}, 1);
  write_log(day() / log_name(21), {user_line("   ")}, 2);

  ImportProgress progress;
  ImportResult result = import_codex_memories(codex().string(), 3, {}, &progress);
  EXPECT_EQ(result.root, fs::canonical(codex()).string());
  EXPECT_EQ(result.imported, 3);
  EXPECT_EQ(result.skipped, 2);
  EXPECT_EQ(ids(result.memories),
            (std::vector<std::string>{"codex:" + uuid(1), "codex:" + uuid(2), "codex:" + uuid(3)}));
  EXPECT_EQ(result.last_sync.size(), 19u);
  EXPECT_EQ(json::serialize(progress.view()),
            json::serialize(json::object{{"running", false},
                                         {"sessions_done", 3},
                                         {"sessions_total", 3},
                                         {"bytes_read", progress.bytes_read.load()},
                                         {"bytes_total", progress.bytes_total.load()}}));
  EXPECT_GT(progress.bytes_read.load(), progress.bytes_total.load())
      << "the two empty sessions were read beyond what was expected";

  // Fewer logs than wanted: all of them.
  EXPECT_EQ(import_codex_memories(codex().string(), 30).imported, 6);
  // The sessions folder itself: the same sessions, the Codex folder as root.
  ImportResult from_sessions = import_codex_memories((codex() / "sessions").string(), 30);
  EXPECT_EQ(from_sessions.imported, 6);
  EXPECT_EQ(from_sessions.root, fs::canonical(codex()).string());
}

TEST_F(CodexImport, ImportsTheSelectionOnly) {
  for (int n = 1; n <= 5; ++n) session(day(), n, n * 10);
  json::array selected = {"codex:" + uuid(4), "codex:" + uuid(2), "codex:gone", uuid(1), 7};
  ImportResult result = import_codex_memories(codex().string(), 30, selected);
  // The selected sessions that exist, newest first; the vanished one just is not there.
  EXPECT_EQ(ids(result.memories),
            (std::vector<std::string>{"codex:" + uuid(2), "codex:" + uuid(4)}));
  EXPECT_EQ(result.skipped, 0);
}

TEST_F(CodexImport, KeepsWithinTheSizeLimits) {
  constexpr std::uintmax_t MiB = 1024 * 1024;
  sized_session(1, 100 * MiB, 1);
  sized_session(2, 100 * MiB, 2);
  sized_session(3, 100 * MiB, 3);
  sized_session(4, 50 * MiB, 4);
  ImportResult result = import_codex_memories(codex().string(), 30);
  EXPECT_EQ(ids(result.memories),
            (std::vector<std::string>{"codex:" + uuid(1), "codex:" + uuid(2), "codex:" + uuid(4)}));
  EXPECT_EQ(result.skipped, 1);

  // One byte over the largest log: not parsed, and its size still counts.
  fs::remove_all(codex());
  sized_session(1, 125'829'121, 1);
  sized_session(2, 140 * MiB, 2);
  sized_session(3, 120 * MiB, 3);
  result = import_codex_memories(codex().string(), 30);
  EXPECT_EQ(ids(result.memories), (std::vector<std::string>{"codex:" + uuid(3)}));
  EXPECT_EQ(result.skipped, 2);
}

TEST_F(CodexImport, RefusesAMissingFolderAndStopsWhenAsked) {
  EXPECT_EQ(testing::refusal([&] { import_codex_memories((root() / "nowhere").string()); }),
            "Codex 记忆目录不存在");
  write_log(root() / "plain-file", {});
  EXPECT_EQ(testing::refusal([&] { import_codex_memories((root() / "plain-file").string()); }),
            "Codex 记忆目录不存在");

  session(day(), 1, 0);
  std::stop_source stop;
  stop.request_stop();
  ImportProgress progress;
  EXPECT_THROW(import_codex_memories(codex().string(), 30, {}, &progress, stop.get_token()),
               ImportStopped);
  EXPECT_FALSE(progress.running.load());
}

}  // namespace
}  // namespace quillmoor::memory
