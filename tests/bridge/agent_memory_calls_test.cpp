/*
 * Checks the bridge calls that turn session logs found under a codex home folder into assistant
 * memories, choose which sessions to import, clear memories and pick the folder. The fixture
 * writes fake session logs into one day folder before the bridge starts, because starting can
 * launch an import on its own thread. Each test then compares the call answers with the saved
 * document, its backups, the exact bytes of the data file or the log. Memories of another provider
 * sit beside codex ones, so tests can see that only codex memories are replaced.
 */
#include <algorithm>

#include "bridge/dispatch.h"
#include "support/child_process.h"
#include "support/codex_logs.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using namespace quillmoor::testing::codex;

class AgentMemoryCallsTest : public WindowedBridgeTest {
 protected:
  // codex() is the codex home under the temp root; day() is the single day folder that every
  // session is written into.
  fs::path codex() const { return root() / "home" / ".codex"; }
  fs::path day() const { return codex() / "sessions" / "2025" / "09" / "18"; }
  // Session n gets uuid(n), workspace /w, question qn and one answer; age is passed straight to
  // write_log.
  void session(int n, int age) {
    write_log(day() / log_name(n),
              {meta_line(uuid(n), "/w"), user_line("q" + std::to_string(n)), agent_line("a")}, age);
  }
  // The memory id an import gives: the prefix plus the session uuid, so id(n) names session n both
  // as a selection and as a stored memory.
  static std::string id(int n) { return "codex:" + uuid(n); }
  // A memory record with one user message, tagged with the given provider.
  static json::object memory(std::string_view provider, std::string_view memory_id) {
    return json::object{{"id", memory_id},
                        {"provider", provider},
                        {"title", "t"},
                        {"messages", json::array{json::object{{"role", "user"}, {"text", "x"}}}}};
  }
  // A notebook holding a memory of another agent and an older Codex import.
  json::object notebook_with_memories(json::object settings = {}) {
    return json::object{
        {"agent_memories", json::array{memory("other", "o1"), memory("codex", "codex:old")}},
        {"agent_memory_settings", std::move(settings)}};
  }
  // Reads the id field of each object, for both items and agent_memories lists.
  static std::vector<std::string> ids_of(const json::value& items) {
    std::vector<std::string> out;
    for (const json::value& item : items.as_array()) out.emplace_back(item.at("id").as_string());
    return out;
  }
  // For arrays of plain strings such as selected_session_ids.
  static std::vector<std::string> ids_of_texts(const json::value& texts) {
    std::vector<std::string> out;
    for (const json::value& item : texts.as_array()) out.emplace_back(item.as_string());
    return out;
  }
  // Reads the settings back from the saved document, not from a call's answer.
  json::object saved_settings() const {
    return saved_document().at("agent_memory_settings").as_object();
  }
};

TEST_F(AgentMemoryCallsTest, SyncReplacesTheCodexMemoriesOnly) {
  for (int n = 1; n <= 3; ++n) session(n, n);
  start(notebook_with_memories());
  const std::size_t backups = backup_count();

  // With no argument, the import finds the root under the fixture's home and reports it in
  // canonical form.
  json::object state = state_call("sync_codex_memories");
  EXPECT_EQ(state.at("ok"), true);
  EXPECT_EQ(state.at("imported"), 3);
  EXPECT_EQ(state.at("skipped"), 0);
  // count is the number of codex memories held, so o1 is not counted: here 3, not 4.
  EXPECT_EQ(state.at("count"), 3);
  EXPECT_EQ(std::string(state.at("codex_root").as_string()), fs::canonical(codex()).string());
  EXPECT_EQ(state.at("max_sessions"), 30);
  EXPECT_EQ(ids_of(state.at("items")), (std::vector<std::string>{id(1), id(2), id(3)}));
  // Items are summaries with only these four keys and no messages.
  EXPECT_EQ(testing::keys_of(state.at("items").as_array()[0].as_object()),
            (std::vector<std::string>{"id", "title", "workspace", "updated_at"}));
  EXPECT_EQ(ids_of(state.at("available_items")), (std::vector<std::string>{id(1), id(2), id(3)}));
  EXPECT_NE(state.at("last_sync"), "");

  // o1 of the other provider stays first, and codex:old is replaced by the three imports.
  EXPECT_EQ(ids_of(saved_document().at("agent_memories")),
            (std::vector<std::string>{"o1", id(1), id(2), id(3)}));
  EXPECT_EQ(saved_settings().at("last_sync"), state.at("last_sync"));
  EXPECT_EQ(backup_count(), backups) << "assistant data saves without a dated backup";

  // An import that finds nothing leaves no Codex memory at all.
  fs::remove_all(codex() / "sessions");
  // The home folder is recreated empty, so the import finds a folder with no sessions in it rather
  // than no folder.
  fs::create_directories(codex());
  // The root is given with spaces around it, and the call trims them.
  state = state_call("sync_codex_memories", {json::object{{"root", " " + codex().string() + " "}}});
  EXPECT_EQ(state.at("imported"), 0);
  EXPECT_EQ(ids_of(saved_document().at("agent_memories")), (std::vector<std::string>{"o1"}));

  // After sync has returned, progress reports nothing running and zero sessions done.
  json::object progress = state_call("get_codex_import_progress");
  EXPECT_EQ(progress.at("ok"), true);
  EXPECT_EQ(progress.at("running"), false);
  EXPECT_EQ(progress.at("sessions_done"), 0);
}

TEST_F(AgentMemoryCallsTest, SelectionsKeepOnlySessionsThatExist) {
  for (int n = 1; n <= 4; ++n) session(n, n);
  start();

  // Unknown ids are dropped but duplicates and order are kept; setting a selection imports
  // nothing.
  json::object state =
      state_call("set_agent_memory_selection",
                 {json::object{{"session_ids", json::array{id(3), "codex:gone", id(1), id(3)}}}});
  EXPECT_EQ(state.at("selected_session_ids"), (json::array{id(3), id(1), id(3)}));
  EXPECT_EQ(state.at("count"), 0) << "nothing is imported";

  // A null argument falls back to the stored selection: items list in id order (1, 3), while the
  // stored selection is deduplicated to 3, 1.
  state = state_call("sync_codex_memories", {nullptr});
  EXPECT_EQ(ids_of(state.at("items")), (std::vector<std::string>{id(1), id(3)}));
  EXPECT_EQ(state.at("selected_session_ids"), (json::array{id(3), id(1)}));

  // A given selection replaces the stored one; an empty one imports the newest.
  state = state_call("sync_codex_memories",
                     {json::object{{"session_ids", json::array{id(4), "codex:gone"}}}});
  // The given selection, minus the unknown id, replaces the stored one.
  EXPECT_EQ(ids_of(state.at("items")), (std::vector<std::string>{id(4)}));
  EXPECT_EQ(state.at("selected_session_ids"), (json::array{id(4)}));
  // An empty selection imports up to max_sessions, here all four sessions, and stores no
  // selection.
  state = state_call("sync_codex_memories", {json::object{{"session_ids", json::array()}}});
  EXPECT_EQ(state.at("imported"), 4);
  EXPECT_EQ(state.at("selected_session_ids"), json::array());

  // A session_ids that is a string rather than an array is refused by both calls, and the data
  // file keeps its exact bytes.
  for (const char* call : {"sync_codex_memories", "set_agent_memory_selection"}) {
    const std::string before = testing::read_text(locations_.data_file);
    json::object refused = state_call(call, {json::object{{"session_ids", id(1)}}});
    EXPECT_EQ(refused, (json::object{{"ok", false}, {"error", "指定任务格式不正确"}})) << call;
    EXPECT_EQ(testing::read_text(locations_.data_file), before) << call;
  }
}

TEST_F(AgentMemoryCallsTest, AStaleSelectionImportsTheNewest) {
  session(1, 1);
  session(2, 2);
  // The only selected id no longer exists, and max_sessions is 5.
  start(notebook_with_memories(
      {{"selected_session_ids", json::array{"codex:gone"}}, {"max_sessions", 5}}));
  // The start-up import runs on its own thread; wait for what it writes.
  ASSERT_TRUE(testing::wait_until(
      [&] { return saved_settings().at("selected_session_ids").as_array().empty(); }));
  // Both sessions were imported once the stale selection was cleared, and max_sessions stays 5.
  json::object state = state_call("get_agent_memory_state");
  EXPECT_EQ(ids_of(state.at("items")), (std::vector<std::string>{id(1), id(2)}));
  EXPECT_EQ(state.at("max_sessions"), 5);
}

TEST_F(AgentMemoryCallsTest, FailuresLeaveTheNotebookAlone) {
  // The stored root points at a folder that does not exist.
  start(notebook_with_memories({{"codex_root", (root() / "nowhere").string()},
                                {"selected_session_ids", json::array{id(1)}}}));
  // The start-up import finds no folder and only says so in the log.
  ASSERT_TRUE(testing::wait_until([&] {
    // The wait ends when the failure line appears exactly once.
    auto lines = testing::log_messages(locations_.log_file);
    return std::count(lines.begin(), lines.end(),
                      "Codex memory startup sync failed: Codex 记忆目录不存在") == 1;
  }));
  const std::string before = testing::read_text(locations_.data_file);
  // A manual sync fails with the same message as its error and writes nothing.
  json::object refused = state_call("sync_codex_memories");
  EXPECT_EQ(refused, (json::object{{"ok", false}, {"error", "Codex 记忆目录不存在"}}));
  EXPECT_EQ(testing::read_text(locations_.data_file), before);

  // Listing a missing folder is no failure.
  json::object state = state_call("get_agent_memory_state");
  EXPECT_EQ(state.at("available_items"), json::array());
  // count 1 is codex:old; o1 of the other provider is not counted.
  EXPECT_EQ(state.at("count"), 1);
}

TEST_F(AgentMemoryCallsTest, ClearRemovesOneProvider) {
  start(notebook_with_memories(
      {{"last_sync", "2025-09-18 10:00:00"}, {"selected_session_ids", json::array{id(1)}}}));
  // Clearing one provider keeps codex:old and leaves the selection alone.
  json::object state = state_call("clear_agent_memories", {"other"});
  EXPECT_EQ(ids_of(saved_document().at("agent_memories")), (std::vector<std::string>{"codex:old"}));
  EXPECT_EQ(state.at("selected_session_ids"), (json::array{id(1)}));

  // With no provider every memory goes and the selection is emptied, while last_sync keeps its
  // value.
  state = state_call("clear_agent_memories");
  EXPECT_EQ(saved_document().at("agent_memories"), json::array());
  EXPECT_EQ(state.at("selected_session_ids"), json::array());
  EXPECT_EQ(state.at("last_sync"), "2025-09-18 10:00:00");
  EXPECT_EQ(state.at("count"), 0);
}

TEST_F(AgentMemoryCallsTest, ChoosingTheFolder) {
  session(1, 1);
  start();
  // The dialog is answered with the sessions folder itself rather than the home folder.
  answer_dialog(codex() / "sessions");
  // Choosing only stores the folder; nothing is imported.
  json::object state = state_call("choose_agent_memory_folder");
  EXPECT_EQ(std::string(state.at("codex_root").as_string()),
            fs::canonical(codex() / "sessions").string());
  EXPECT_EQ(state.at("count"), 0) << "nothing is imported";
  // Importing from the sessions folder stores its parent.
  state = state_call("sync_codex_memories");
  EXPECT_EQ(std::string(state.at("codex_root").as_string()), fs::canonical(codex()).string());
  EXPECT_EQ(state.at("imported"), 1);

  // A cancelled dialog keeps the stored root.
  answer_dialog(nullptr);
  EXPECT_EQ(state_call("choose_agent_memory_folder").at("codex_root"), state.at("codex_root"));
  // A folder that does not exist is refused.
  answer_dialog(root() / "nowhere");
  EXPECT_EQ(state_call("choose_agent_memory_folder"),
            (json::object{{"ok", false}, {"error", "选择的目录无效"}}));

  // With no window bound, the dialog cannot open.
  api_->bind_window(nullptr);
  EXPECT_EQ(state_call("choose_agent_memory_folder"),
            (json::object{{"ok", false}, {"error", "窗口尚未就绪"}}));
}

TEST_F(AgentMemoryCallsTest, TheStartupImportAndAPageImportEachStoreAWholeResult) {
  for (int n = 1; n <= 3; ++n) session(n, n);
  start(notebook_with_memories({{"selected_session_ids", json::array{id(1)}}}));
  // The page import runs while the start-up import for id(1) may still be running.
  json::object page =
      state_call("sync_codex_memories", {json::object{{"session_ids", json::array{id(2), id(3)}}}});
  EXPECT_EQ(page.at("imported"), 2);
  api_.reset();  // waits for the start-up import

  // Whichever finished last prevails, with its memories and its selection together.
  const json::object saved = saved_document();
  std::vector<std::string> memories = ids_of(saved.at("agent_memories"));
  std::vector<std::string> selected = ids_of_texts(saved_settings().at("selected_session_ids"));
  // Both imports keep o1; the remaining memories must equal whichever selection was saved with
  // them.
  EXPECT_EQ(memories.front(), "o1");
  memories.erase(memories.begin());
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(memories, selected);
  // Either the start-up result alone or the page result alone, with no mix of the two.
  EXPECT_TRUE(selected == std::vector<std::string>{id(1)} ||
              selected == (std::vector<std::string>{id(2), id(3)}));
}

}  // namespace
}  // namespace quillmoor::bridge
