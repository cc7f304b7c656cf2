// The headless host killed with SIGKILL while it saves, again and again on one data folder:
// after every kill notes.json must still read as a notebook and hold every edit whose
// answer had been read, since the answer is only written once the save is on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/test_support.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::read_text;
namespace fs = std::filesystem;

// `quillmoor --headless --unbound` on pipes, with its error output in a file.
class HostProcess {
 public:
  HostProcess(const fs::path& app_dir, const fs::path& error_file) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    // Everything the child needs is prepared before fork: between fork and exec it
    // only makes system calls.
    const std::string app = app_dir.string();
    const std::string errors = error_file.string();
    pid_ = fork();
    if (pid_ == 0) {
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      if (err >= 0) dup2(err, STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1], err}) {
        if (fd > STDERR_FILENO) close(fd);
      }
      signal(SIGPIPE, SIG_DFL);
      execl(QUILLMOOR_BINARY, QUILLMOOR_BINARY, "--headless", "--unbound", "--app-dir", app.c_str(),
            nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_host_ = in[1];
    from_host_ = out[0];
  }
  ~HostProcess() {
    kill_now();
    close(to_host_);
    close(from_host_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool send(const std::string& line) {
    std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = write(to_host_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next whole answer line; nothing once the host's output has ended (a line cut off
  // by the kill is dropped). A host that says nothing for a minute counts as ended, so a
  // hung host fails the test instead of stalling it.
  std::optional<std::string> read_line() {
    for (;;) {
      if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{from_host_, POLLIN, 0};
      if (poll(&ready, 1, 60'000) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = read(from_host_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  std::string buffer_;
};

class CrashSafetyTest : public quillmoor::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    fs::create_directories(app_dir() / "ai-workspace-ui" / "dist" / "client");
    // A host that dies early must fail the test, not end it through SIGPIPE.
    previous_sigpipe_ = signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override { signal(SIGPIPE, previous_sigpipe_); }

  fs::path app_dir() const { return root() / "app"; }
  fs::path error_file() const { return root() / "host-errors.txt"; }
  fs::path notes_file() const { return data_root() / "data" / "notes.json"; }
  fs::path backup_dir() const { return data_root() / "backups"; }

  // The todo texts in notes.json, or nothing when the file does not read as a notebook.
  std::optional<std::set<std::string>> saved_todo_texts() const {
    std::optional<json::value> notebook = core::parse_json(read_text(notes_file()));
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

  sighandler_t previous_sigpipe_ = SIG_DFL;
};

TEST_F(CrashSafetyTest, KilledDuringSavesKeepsEveryAcknowledgedEdit) {
  constexpr int kRounds = 50;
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
      HostProcess host(app_dir(), error_file());
      for (int i = 0; i < kAddsPerRound; ++i) {
        texts.push_back("r" + std::to_string(round) + "-" + std::to_string(i));
        ASSERT_TRUE(host.send(R"({"id": )" + std::to_string(i) +
                              R"(, "call": "add_todo", "args": [{"text": ")" + texts.back() +
                              R"("}]})"));
      }
      auto take_answer = [&](const std::string& line) {
        std::optional<json::value> answer = core::parse_json(line);
        if (!answer || !answer->is_object()) return;  // cut off by the kill
        const json::object& fields = answer->get_object();
        if (!fields.contains("result")) {
          ADD_FAILURE() << "an add was refused: " << line;
          return;
        }
        acknowledged.insert(texts.at(static_cast<std::size_t>(fields.at("id").as_int64())));
      };
      for (int answered = 0; answered < wanted; ++answered) {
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
    ASSERT_TRUE(saved) << "notes.json does not read as a notebook (" << fs::file_size(notes_file())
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

}  // namespace
}  // namespace quillmoor::shell
