// The headless host killed with SIGKILL while it saves, again and again on one data folder:
// after every kill notes.json must still read as a notebook and hold every edit whose
// answer had been read, since the answer is only written once the save is on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "host_runner.h"
#include "support/child_process.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::ChildProcess;
using quillmoor::testing::read_text;
using quillmoor::testing::Stream;

class CrashSafetyTest : public HostTest {
 protected:
  // `quillmoor --headless --unbound` on pipes, with its error output in a file.
  // A host that says nothing for a minute counts as ended, so a hung host fails
  // the test instead of stalling it.
  ChildProcess start_host() const {
    return ChildProcess(headless_host_command(app_dir(), {"--unbound"}),
                        quillmoor::testing::SpawnOptions()
                            .in(Stream::pipe())
                            .out(Stream::pipe())
                            .err(Stream::append_to(error_file())));
  }
  fs::path error_file() const { return root() / "host-errors.txt"; }
  fs::path backup_dir() const { return data_root() / "backups"; }

  // The todo texts in notes.json, or nothing when the file does not read as a notebook.
  std::optional<std::set<std::string>> saved_todo_texts() const {
    std::optional<json::value> notebook = core::parse_json(read_text(data_file()));
    if (!notebook || !notebook->is_object()) return std::nullopt;
    const json::value* todos = notebook->get_object().if_contains("todos");
    if (todos == nullptr || !todos->is_array()) return std::nullopt;
    std::set<std::string> texts;
    for (const json::value& todo : todos->get_array()) {
      if (todo.is_object() && todo.get_object().contains("text")) {
        texts.insert(std::string(todo.get_object().at("text").as_string()));
      }
    }
    return texts;
  }

  // Dated backups (notes_<digit>…json), oldest first.
  std::vector<fs::path> dated_backups() const {
    std::vector<fs::path> found;
    if (!fs::exists(backup_dir())) return found;
    for (const auto& entry : fs::directory_iterator(backup_dir())) {
      std::string name = entry.path().filename().string();
      if (name.size() > 6 && name.starts_with("notes_") &&
          std::isdigit(static_cast<unsigned char>(name[6])) && name.ends_with(".json")) {
        found.push_back(entry.path());
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // Rounds of adds, each ended by a kill; with `outside_writer`, another writer puts a
  // task of its own into notes.json during each round, so the kill can land in a merge.
  void kill_during_saves(int rounds, bool outside_writer);
};

void CrashSafetyTest::kill_during_saves(int kRounds, bool outside_writer) {
  constexpr int kAddsPerRound = 8;
  std::set<std::string> acknowledged;
  // Backups cut short by a kill, and the most dated backups seen at once: reported, not
  // asserted, as long as a backup is copied in place and pruned after the copy.
  std::set<fs::path> cut_short;
  std::size_t most_backups = 0;
  // Kills that caught notes.json being written: its temporary sibling is left behind (each
  // round's first save renames away the one an earlier round left).
  int kills_mid_write = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Kill after `wanted` answers with the round's other adds still queued or saving, so
    // the kill lands at a different point of the save sequence from round to round.
    const int wanted = 1 + round % (kAddsPerRound - 1);
    std::vector<std::string> texts;
    {
      ChildProcess host = start_host();
      const std::string outside = "outside-r" + std::to_string(round);
      auto take_answer = [&](const std::string& line) {
        std::optional<json::value> answer = core::parse_json(line);
        if (!answer || !answer->is_object()) return;  // cut off by the kill
        const json::object& fields = answer->get_object();
        if (!fields.contains("result")) {
          ADD_FAILURE() << "an add was refused: " << line;
          return;
        }
        acknowledged.insert(texts.at(static_cast<std::size_t>(fields.at("id").as_int64())));
        // Every add sent after the other writer's change answers a state that holds its
        // task: from then on that task is an acknowledged edit too.
        if (!outside_writer || fields.at("id").as_int64() == 0) return;
        EXPECT_NE(line.find("\"" + outside + "\""), std::string::npos) << "not merged: " << outside;
        acknowledged.insert(outside);
      };
      if (outside_writer) {
        // One add first, so the program has read the file before the other writer
        // changes it; then the whole file anew, renamed over the old one.
        texts.push_back("r" + std::to_string(round) + "-first");
        ASSERT_TRUE(host.send(R"({"id": 0, "call": "add_todo", "args": [{"text": ")" +
                              texts.back() + "\"}]}\n"));
        std::optional<std::string> line = host.read_line();
        ASSERT_TRUE(line) << read_text(error_file());
        take_answer(*line);
        json::object notebook = core::parse_json(read_text(data_file()))->as_object();
        notebook["todos"].as_array().push_back(
            json::object{{"_id", outside}, {"id", outside}, {"text", outside}, {"title", outside}});
        core::write_file_atomic(data_file(), core::to_json_indented(notebook));
      }
      for (int i = static_cast<int>(texts.size()); i < kAddsPerRound; ++i) {
        texts.push_back("r" + std::to_string(round) + "-" + std::to_string(i));
        ASSERT_TRUE(host.send(R"({"id": )" + std::to_string(i) +
                              R"(, "call": "add_todo", "args": [{"text": ")" + texts.back() +
                              "\"}]}\n"));
      }
      for (int answered = outside_writer ? 1 : 0; answered < wanted; ++answered) {
        std::optional<std::string> line = host.read_line();
        ASSERT_TRUE(line) << "the host ended before answering; its errors:\n"
                          << read_text(error_file());
        take_answer(*line);
      }
      host.kill_now();
      // Answers already in the pipe were written after their saves: they count too.
      while (std::optional<std::string> line = host.read_line()) take_answer(*line);
    }

    if (fs::exists(data_root() / "data" / "notes.tmp")) ++kills_mid_write;
    std::optional<std::set<std::string>> saved = saved_todo_texts();
    ASSERT_TRUE(saved) << "notes.json does not read as a notebook (" << fs::file_size(data_file())
                       << " bytes)";
    std::vector<std::string> lost;
    std::set_difference(acknowledged.begin(), acknowledged.end(), saved->begin(), saved->end(),
                        std::back_inserter(lost));
    ASSERT_TRUE(lost.empty()) << lost.size() << " acknowledged adds lost, first: " << lost[0];

    // A kill can cut short only the backup being copied, the newest; one that was whole
    // once must stay whole through later saves and pruning.
    std::vector<fs::path> backups = dated_backups();
    most_backups = std::max(most_backups, backups.size());
    for (const fs::path& backup : backups) {
      if (cut_short.contains(backup) || core::parse_json(read_text(backup))) continue;
      EXPECT_EQ(backup, backups.back()) << "an older backup was damaged: " << backup;
      cut_short.insert(backup);
    }
  }

  RecordProperty("acknowledged_adds", static_cast<int>(acknowledged.size()));
  RecordProperty("kills_mid_write", kills_mid_write);
  RecordProperty("backups_cut_short", static_cast<int>(cut_short.size()));
  RecordProperty("most_dated_backups", static_cast<int>(most_backups));
  if (!cut_short.empty() || most_backups > 30) {
    std::cout << "[   NOTE   ] " << cut_short.size() << " dated backup(s) cut short by a kill, "
              << most_backups << " dated backups at most on disk\n";
  }
}

TEST_F(CrashSafetyTest, KilledDuringSavesKeepsEveryAcknowledgedEdit) {
  kill_during_saves(50, false);
}

// The same with another writer (a sync tool) changing the file in every round: a kill
// during a merge leaves a readable notes.json with every acknowledged edit of both.
TEST_F(CrashSafetyTest, KilledDuringMergesKeepsEveryAcknowledgedEdit) {
  kill_during_saves(20, true);
}

}  // namespace
}  // namespace quillmoor::shell
