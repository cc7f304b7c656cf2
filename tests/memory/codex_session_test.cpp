/*
 * Tests how a single Codex session log becomes a memory object. Each test writes JSONL lines built
 * by the shared helpers (meta_line, user_line, agent_line, noise) into a dated sessions folder. It
 * calls parse_codex_session, optionally with a SessionIndexEntry, and compares the result field by
 * field. The cases cover which messages are kept, the 36-message cap, titles and hidden secrets,
 * logs that yield nothing, damaged bytes and oversized lines, and taking the identifier from the
 * file name.
 */
#include "memory/codex_session.h"

#include <fstream>

#include "support/codex_logs.h"
#include "support/test_support.h"

namespace quillmoor::memory {
namespace {

using namespace testing::codex;
using testing::repeat;

class CodexSession : public testing::DataFolderTest {
 protected:
  // Every log lands in root()/codex/sessions/2025/09/18. The name defaults to log_name(1), so a
  // test that needs several separate logs passes its own names.
  fs::path log(const std::vector<std::string>& lines, std::string name = log_name(1)) {
    fs::path file = root() / "codex" / "sessions" / "2025" / "09" / "18" / name;
    write_log(file, lines);
    return file;
  }
  // Flattens the messages into (role, text) pairs so that a whole conversation can be checked with
  // one comparison.
  static std::vector<std::pair<std::string, std::string>> roles_and_texts(const json::object& m) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const json::value& message : m.at("messages").as_array()) {
      out.emplace_back(message.at("role").as_string(), message.at("text").as_string());
    }
    return out;
  }
};

TEST_F(CodexSession, ReadsTheConversationOfARealLog) {
  std::vector<std::string> lines = {meta_line("0199aaaa-1111-7bbb-8ccc-000000000001",
                                              "/home/me/app", "2025-09-18T09:59:00.000Z")};
  // The noise lines and the two malformed lines below, plain text and a payload that is not an
  // object, must be passed over without failing the parse.
  for (const std::string& other : noise()) lines.push_back(other);
  lines.push_back("not json at all \"event_msg\"");
  lines.push_back(R"({"type":"event_msg","payload":"text, not an object"})");
  // The title collapses inner whitespace to "Fix the login page", while the stored message only
  // trims its ends and keeps the inner spacing and newline.
  lines.push_back(user_line("  Fix   the\n login  page  ", "2025-09-18T10:01:00.000Z"));
  lines.push_back(agent_line("Looking at the form", "commentary"));
  lines.push_back(
      agent_line("Done: the form posts again", "final_answer", "2025-09-18T10:05:00.000Z"));
  const fs::path file = log(lines);

  // An entry with an empty title and an update time: the title falls back to the first question,
  // and updated_at comes from the entry, not from the log.
  SessionIndexEntry entry{"", "2025-09-19T08:00:00Z"};
  std::optional<json::object> memory = parse_codex_session(file, &entry);
  ASSERT_TRUE(memory);
  EXPECT_EQ(testing::keys_of(*memory),
            (std::vector<std::string>{"id", "provider", "title", "workspace", "source_path",
                                      "started_at", "updated_at", "imported_at", "messages"}));
  // The session's own identifier wins over the one in the file name.
  EXPECT_EQ(memory->at("id"), "codex:0199aaaa-1111-7bbb-8ccc-000000000001");
  EXPECT_EQ(memory->at("provider"), "codex");
  EXPECT_EQ(memory->at("title"), "Fix the login page");
  EXPECT_EQ(memory->at("workspace"), "/home/me/app");
  EXPECT_EQ(std::string(memory->at("source_path").as_string()), file.string());
  EXPECT_EQ(memory->at("started_at"), "2025-09-18T09:59:00.000Z");
  EXPECT_EQ(memory->at("updated_at"), "2025-09-19T08:00:00Z");
  // 19 characters is the length of a seconds-precision stamp in the form YYYY-MM-DDTHH:MM:SS.
  EXPECT_EQ(memory->at("imported_at").as_string().size(), 19u);
  EXPECT_EQ(roles_and_texts(*memory),
            (std::vector<std::pair<std::string, std::string>>{
                {"user", "Fix   the\n login  page"}, {"assistant", "Done: the form posts again"}}));
  EXPECT_EQ(memory->at("messages").as_array()[1].at("created_at"), "2025-09-18T10:05:00.000Z");

  // Without an index entry the latest time stamp is the update time.
  EXPECT_EQ(parse_codex_session(file, nullptr)->at("updated_at"), "2025-09-18T10:05:00.000Z");
}

// Commentary is dropped, and both the "final" and "final_answer" phases are kept. A message is
// dropped as a repeat only when it matches the role and text of the message kept just before it,
// so the second "q" and the last "again" stay.
TEST_F(CodexSession, KeepsFinalAnswersAndDropsRepeats) {
  const fs::path file =
      log({user_line("q"), agent_line("c", "commentary"), agent_line("final", "final"),
           agent_line("answer", "final_answer"), agent_line("plain"), agent_line("plain"),
           user_line("q"), user_line("again"), user_line("again"), agent_line("x"),
           user_line("again")});
  EXPECT_EQ(roles_and_texts(*parse_codex_session(file, nullptr)),
            (std::vector<std::pair<std::string, std::string>>{{"user", "q"},
                                                              {"assistant", "final"},
                                                              {"assistant", "answer"},
                                                              {"assistant", "plain"},
                                                              {"user", "q"},
                                                              {"user", "again"},
                                                              {"assistant", "x"},
                                                              {"user", "again"}}));
}

// 50 alternating lines, u0 to a49. Keeping the last 36 drops the first 50 - 36 = 14, so u14 opens
// the list.
TEST_F(CodexSession, KeepsTheLast36Messages) {
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i)
    lines.push_back(i % 2 ? agent_line("a" + std::to_string(i))
                          : user_line("u" + std::to_string(i)));
  std::optional<json::object> memory = parse_codex_session(log(lines), nullptr);
  ASSERT_TRUE(memory);
  const json::array& messages = memory->at("messages").as_array();
  ASSERT_EQ(messages.size(), 36u);
  EXPECT_EQ(messages.front().at("text"), "u14");
  EXPECT_EQ(messages.back().at("text"), "a49");
  // The title still comes from the first user message, which left the ring.
  EXPECT_EQ(memory->at("title"), "u0");
}

TEST_F(CodexSession, TitlesAndSecrets) {
  const std::string long_question = repeat("字", 100);
  std::optional<json::object> memory =
      parse_codex_session(log({user_line(long_question + " token = abcdefgh123"),
                               agent_line("ok sk-abcdefghijklmnop")}),
                          nullptr);
  ASSERT_TRUE(memory);
  // The cut counts characters, not bytes: each 字 is three bytes in UTF-8. Cutting at 80 also
  // leaves the token text out of the title.
  EXPECT_EQ(std::string(memory->at("title").as_string()), repeat("字", 80));
  // The value after "token =" and the sk- key are both replaced in the stored messages by the
  // marker checked below.
  const std::string stored = json::serialize(memory->at("messages"));
  EXPECT_EQ(stored.find("abcdefgh123"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("sk-abcdefghijklmnop"), std::string::npos) << stored;
  EXPECT_NE(stored.find("[已隐藏敏感信息]"), std::string::npos) << stored;

  // A non-empty index title wins over the first question.
  SessionIndexEntry entry{"Fix login", ""};
  EXPECT_EQ(parse_codex_session(log({user_line("q"), agent_line("a")}), &entry)->at("title"),
            "Fix login");
}

// In order: agent only, a review prompt as the only question, a whitespace-only question, metadata
// only, and an empty file. Each case gets its own file name. A missing file also yields nothing
// rather than throwing.
TEST_F(CodexSession, YieldsNothingWithoutAUserMessage) {
  const std::string review = "You are reviewing an action proposed by another Codex agent. Decide.";
  const std::vector<std::vector<std::string>> cases = {
      {agent_line("only the agent")},
      {user_line(review), agent_line("approve")},
      {user_line("   "), agent_line("a")},
      {meta_line("id", "/w")},
      {},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(parse_codex_session(log(cases[i], "case" + std::to_string(i) + ".jsonl"), nullptr))
        << i;
  }
  EXPECT_FALSE(parse_codex_session(root() / "missing.jsonl", nullptr));
}

TEST_F(CodexSession, ReadsDamagedBytesLineEndsAndLongLines) {
  const fs::path file = root() / "codex" / "sessions" / "odd.jsonl";
  fs::create_directories(file.parent_path());
  {
    // Binary mode keeps the "\r\n" bytes exactly as written.
    std::ofstream out(file, std::ios::binary);
    // Invalid UTF-8 inside a message, CR LF line ends, a last line without one.
    std::string bad = user_line("caf\xC3 ok");
    out << bad << "\r\n";
    // A line far longer than a memory keeps is passed over whole.
    out << user_line(repeat("x", 9 * 1024 * 1024)) << "\n";
    // A marked line that straddles the reading blocks.
    out << user_line(repeat("y", 1536 * 1024) + "tail") << "\n";
    out << agent_line("last");
  }
  std::optional<json::object> memory = parse_codex_session(file, nullptr);
  ASSERT_TRUE(memory);
  const json::array& messages = memory->at("messages").as_array();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].at("text"), "caf\xEF\xBF\xBD ok");
  EXPECT_TRUE(messages[1].at("text").as_string().ends_with("yyy")) << "cut to 3000 characters";
  EXPECT_EQ(messages[1].at("text").as_string().size(), 3000u);
  EXPECT_EQ(messages[2].at("text"), "last");
  // With no meta line, the identifier falls back to the file stem "odd".
  EXPECT_EQ(memory->at("id"), "codex:odd");
}

TEST_F(CodexSession, TakesTheSessionIdentifierFromTheFileName) {
  // An uppercase UUID is kept as written. With two UUIDs the first is taken. A UUID whose last
  // group has only 11 digits does not count, so the whole stem is used, as it is for a name with
  // no UUID.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rollout-2025-09-18T10-11-12-0199ABCD-1234-7bbb-8ccc-00000000000f.jsonl",
       "0199ABCD-1234-7bbb-8ccc-00000000000f"},
      {"x-0199abcd-1234-7bbb-8ccc-00000000000f-0199abcd-1234-7bbb-8ccc-000000000000.jsonl",
       "0199abcd-1234-7bbb-8ccc-00000000000f"},
      {"rollout-0199abcd-1234-7bbb-8ccc-00000000000.jsonl",
       "rollout-0199abcd-1234-7bbb-8ccc-00000000000"},
      {"notes.jsonl", "notes"},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(session_id_from_file_name(name), id) << name;
}

}  // namespace
}  // namespace quillmoor::memory
