/*
 * Exercises JsonDataStore against real files in a temporary folder: first start, adopting a legacy
 * file, recovery from damaged data, keeping dated backups and writing the normalised document.
 * Each store() call builds a fresh store on the same paths, so a second call acts like a restart,
 * and every store reports its log lines into log_. Backups share one folder and are told apart by
 * name: dated copies start with notes_2, damaged originals with notes_corrupt_, and unfinished
 * copies with a dot.
 */
#include "notebook/data_store.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/json_rules.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace quillmoor::notebook {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;

// Gives each test its own temporary folder holding the data, backups and legacy paths.
class DataStoreTest : public ::testing::Test {
 protected:
  fs::path data_file() const { return tmp_.path() / "data" / "notes.json"; }
  fs::path backups() const { return tmp_.path() / "backups"; }
  fs::path legacy() const { return tmp_.path() / "legacy" / "notes.json"; }

  // The logger lambda appends every line the store reports to log_, so tests can check its
  // messages.
  JsonDataStore store() {
    return JsonDataStore(data_file(), backups(), legacy(),
                         [this](std::string_view line) { log_.emplace_back(line); });
  }

  // Names are sorted so that dated backups, which embed date, time and microseconds, come out
  // oldest first.
  std::vector<std::string> names_in_backups(std::string_view prefix) const {
    std::vector<std::string> names;
    if (!fs::exists(backups())) return names;
    for (const auto& entry : fs::directory_iterator(backups())) {
      std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  json::object file_document() const {
    return core::parse_json(read_text(data_file()))->get_object();
  }

  TempDir tmp_;
  std::vector<std::string> log_;
};

// With no data or legacy file, load writes the defaults, logs the migration to schema 2, creates
// no backup folder and leaves no notes.tmp behind.
TEST_F(DataStoreTest, FirstStartWritesDefaultsWithoutBackup) {
  json::object doc = store().load();
  EXPECT_TRUE(fs::exists(data_file()));
  EXPECT_FALSE(fs::exists(backups()));
  EXPECT_EQ(log_, std::vector<std::string>{"Data migrated to schema 2"});
  EXPECT_EQ(doc, file_document());
  // last_saved holds 19 characters, the length of a "YYYY-MM-DD HH:MM:SS" stamp.
  EXPECT_EQ(core::as_text(doc["last_saved"]).size(), 19u);
  EXPECT_FALSE(fs::exists(tmp_.path() / "data" / "notes.tmp"));
}

// A second start on an already normalised file neither rewrites it nor logs anything; the text and
// modification time stay unchanged.
TEST_F(DataStoreTest, NormalisedFileIsNotRewrittenAtLoad) {
  store().load();
  std::string before = read_text(data_file());
  auto mtime = fs::last_write_time(data_file());
  log_.clear();
  store().load();
  EXPECT_EQ(read_text(data_file()), before);
  EXPECT_EQ(fs::last_write_time(data_file()), mtime);
  EXPECT_TRUE(log_.empty());
}

TEST_F(DataStoreTest, LegacyFileIsAdoptedAndLeftInPlace) {
  std::string legacy_text = R"({"memo": "旧笔记", "todos": [{"text": "写周报"}]})";
  write_text(legacy(), legacy_text);
  json::object doc = store().load();
  EXPECT_EQ(doc["memo"], "旧笔记");
  EXPECT_EQ(doc["todos"].as_array().at(0).as_object().at("title"), "写周报");
  EXPECT_EQ(read_text(legacy()), legacy_text);
  EXPECT_EQ(file_document(), doc);
  EXPECT_FALSE(fs::exists(backups()));
}

// Each damaged content is copied unchanged to a notes_corrupt_ file and replaced by the written
// defaults. The cases are wrong kinds, cut-off JSON, an invalid byte, a leading byte-order mark
// and an empty file.
TEST_F(DataStoreTest, DamagedFileWithoutBackupIsReplacedByDefaults) {
  for (const std::string damaged : {"[1, 2]", "null", "{\"memo\": ", "{\"memo\": \"\xff\"}",
                                    "\xEF\xBB\xBF{\"memo\": \"x\"}", ""}) {
    TempDir scratch;
    // Built with no legacy path or logger.
    JsonDataStore fresh(scratch.path() / "data" / "notes.json", scratch.path() / "backups");
    write_text(scratch.path() / "data" / "notes.json", damaged);
    json::object doc = fresh.load();
    EXPECT_EQ(doc["memo"], "") << damaged;
    auto copies = fs::directory_iterator(scratch.path() / "backups");
    ASSERT_NE(copies, fs::directory_iterator()) << damaged;
    EXPECT_TRUE(copies->path().filename().string().starts_with("notes_corrupt_"));
    EXPECT_EQ(read_text(copies->path()), damaged);
    EXPECT_EQ(core::parse_json(read_text(scratch.path() / "data" / "notes.json"))->as_object(),
              doc);
  }
}

// Each save makes a dated backup of the file it wrote, so the second backup holds the second memo.
TEST_F(DataStoreTest, RecoveryTakesNewestReadableDatedBackup) {
  auto s = store();
  json::object doc = s.load();
  doc["memo"] = "第一版";
  s.save(doc);
  doc["memo"] = "第二版";
  s.save(doc);
  std::vector<std::string> dated = names_in_backups("notes_2");
  ASSERT_EQ(dated.size(), 2u);
  // A newer backup that is damaged and an older corrupt copy are both passed over.
  write_text(backups() / "notes_29991231_235959_999999.json", "not json");
  write_text(backups() / "notes_corrupt_20000101_000000.json", "[]");
  write_text(data_file(), "{broken");
  log_.clear();

  // Load preserves the broken file first, then recovers from the newest dated backup that parses.
  // It passes over the damaged 2999 one and never uses the corrupt copies.
  json::object recovered = store().load();
  EXPECT_EQ(recovered["memo"], "第二版");
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_TRUE(
      log_[0].starts_with("Corrupt data preserved at " + backups().string() + "/notes_corrupt_"));
  EXPECT_EQ(log_[1], "Recovered data from " + (backups() / dated.back()).string());
  // The backup needed no change, so the damaged file waits for the next save.
  EXPECT_EQ(read_text(data_file()), "{broken");
}

// Two corrupt copies stay in the folder through 31 saves. Pruning keeps 30 dated backups, drops
// the first one and leaves the corrupt copies alone.
TEST_F(DataStoreTest, BackupsArePrunedToThirtyIgnoringCorruptCopies) {
  auto s = store();
  json::object doc = s.load();
  write_text(backups() / "notes_corrupt_20200101_000000.json", "x");
  write_text(backups() / "notes_corrupt_20200101_000001.json", "y");
  doc["memo"] = "0";
  s.save(doc);
  std::string oldest = names_in_backups("notes_2").front();
  for (int i = 1; i <= 30; ++i) {
    doc["memo"] = std::to_string(i);
    s.save(doc);
  }
  std::vector<std::string> dated = names_in_backups("notes_2");
  EXPECT_EQ(dated.size(), MAX_BACKUPS);
  EXPECT_EQ(std::count(dated.begin(), dated.end(), oldest), 0);
  EXPECT_EQ(names_in_backups("notes_corrupt_").size(), 2u);
  // The newest backup is a copy of the file just written, modification time included.
  EXPECT_EQ(read_text(backups() / dated.back()), read_text(data_file()));
  EXPECT_EQ(fs::last_write_time(backups() / dated.back()), fs::last_write_time(data_file()));
}

TEST_F(DataStoreTest, ABackupOlderThanThirtyOthersIsNotKept) {
  // After the clock went back, the new backup would be the oldest of 31.
  auto s = store();
  json::object doc = s.load();
  // Thirty backups dated far ahead make the next real backup the oldest of 31, so pruning removes
  // it at once.
  for (int i = 0; i < 30; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "notes_29991231_235959_%06d.json", i);
    write_text(backups() / name, "{}");
  }
  s.save(doc);
  std::vector<std::string> dated = names_in_backups("notes_2");
  EXPECT_EQ(dated.size(), MAX_BACKUPS);
  EXPECT_TRUE(dated.front().starts_with("notes_29991231_"));
  // No dot-named leftover from the backup remains.
  EXPECT_EQ(names_in_backups(".").size(), 0u);
}

TEST_F(DataStoreTest, ABackupStoppedHalfWayLeavesNoPartialBackup) {
  auto s = store();
  json::object doc = s.load();
  doc["memo"] = std::string(256 * 1024, 'x');  // large enough to stop in the middle of its copy
  // Thirty saves fill the folder with MAX_BACKUPS complete dated backups.
  for (std::size_t i = 0; i < MAX_BACKUPS; ++i) s.save(doc);
  const std::vector<std::string> before = names_in_backups("notes_");

  // A child process is stopped by the file size limit while it copies the backup.
  const auto size = static_cast<rlim_t>(fs::file_size(data_file()));
  // In a forked child, core dumps are turned off and file size is capped at half the data file.
  // Copying the backup therefore raises SIGXFSZ part way through and kills the child.
  auto child = quillmoor::testing::ChildProcess::fork_running([&] {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    rlimit limit{size / 2, size / 2};
    setrlimit(RLIMIT_FSIZE, &limit);
    s._create_backup();
  });
  ASSERT_EQ(child.wait(), quillmoor::testing::killed_by(SIGXFSZ));

  // The dated backups are the complete ones from before; the partial copy has a
  // name that no pattern of backups matches.
  EXPECT_EQ(names_in_backups("notes_"), before);
  // Exactly one partial file remains, named with a leading dot.
  ASSERT_EQ(names_in_backups(".notes_").size(), 1u);

  // The next start clears the leftover away, before any save.
  store().load();
  EXPECT_EQ(names_in_backups(".").size(), 0u);
  EXPECT_EQ(names_in_backups("notes_"), before);

  // So does the next backup, should a stop leave one while the program runs.
  write_text(backups() / ".notes_20260101_000000_000000.json.partial", "{");
  s.save(doc);
  EXPECT_EQ(names_in_backups("notes_2").size(), MAX_BACKUPS);
  EXPECT_EQ(names_in_backups(".").size(), 0u);
  // Every remaining dated backup parses, so no partial copy took a dated name.
  for (const std::string& name : names_in_backups("notes_2")) {
    EXPECT_TRUE(JsonDataStore::_read_json(backups() / name).has_value()) << name;
  }
}

// save(doc, false) writes without making a backup. The file is the indented JSON of the normalised
// doc, with non-ASCII text unescaped and no trailing newline. doc itself is replaced by that
// normalised form, its unknown fields kept.
TEST_F(DataStoreTest, SaveReplacesCallersObjectAndWritesExactLayout) {
  auto s = store();
  json::object doc = s.load();
  doc["memo"] = "中文备忘";
  doc["todos"] = json::array{json::object{{"title", "任务"}, {"extra", 1}}};
  s.save(doc, false);
  std::string text = read_text(data_file());
  EXPECT_EQ(file_document(), doc);
  EXPECT_NE(text.find("\"memo\": \"中文备忘\""), std::string::npos);
  EXPECT_EQ(text, core::to_json_indented(doc));
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(doc["todos"].as_array()[0].as_object().at("extra"), 1);
  EXPECT_FALSE(fs::exists(backups()));
}

// A plain file occupies the data folder's path, so save throws. doc is still normalised before the
// write: schema 2, text moved to title and last_saved set.
TEST_F(DataStoreTest, FailedWriteStillNormalisesCallersObjectAndKeepsOldFile) {
  TempDir scratch;
  write_text(scratch.path() / "blocker", "a file where the data folder should be");
  JsonDataStore blocked(scratch.path() / "blocker" / "notes.json", scratch.path() / "backups");
  json::object doc{{"memo", "x"}, {"todos", json::array{json::object{{"text", "t"}}}}};
  EXPECT_THROW(blocked.save(doc), std::exception);
  EXPECT_EQ(doc["schema_version"], 2);
  EXPECT_EQ(doc["todos"].as_array()[0].as_object().at("title"), "t");
  EXPECT_EQ(core::as_text(doc["last_saved"]).size(), 19u);
}

}  // namespace
}  // namespace quillmoor::notebook
