/*
 * Tests the file helpers: deriving the temporary sibling path, writing a file atomically in one
 * piece or in pieces, reading whole files with or without exceptions, copying while keeping the
 * modification time, and turning free text into a file name. Each test works inside its own
 * TempDir. Writes are checked by reading the target back with read_text and by asserting that the
 * temporary sibling is gone. Failure cases check that a std::system_error is thrown and that the
 * earlier target content survives.
 */
#include "core/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quillmoor::core {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;

// Returns the permission bits plus set-user-ID, set-group-ID and sticky of path, or 0 when stat
// fails. A missing file therefore never equals any expected mode.
unsigned permissions_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Only the last extension is swapped for .tmp, so archive.tar.gz becomes archive.tar.tmp. A name
// without an extension gets .tmp appended. A leading-dot name such as .settings is expected to
// count as having no extension and keeps its whole name.
TEST(FilesTest, TempSiblingReplacesTheExtension) {
  const struct {
    fs::path target;
    fs::path temp;
  } cases[] = {
      {"notes.json", "notes.tmp"},
      {"/data/nb/notes.json", "/data/nb/notes.tmp"},
      {"notes", "notes.tmp"},
      {"archive.tar.gz", "archive.tar.tmp"},
      {"/data/.settings", "/data/.settings.tmp"},
  };
  for (const auto& c : cases) {
    // Streaming the target into the failure message shows which case broke.
    EXPECT_EQ(temp_sibling(c.target), c.temp) << c.target;
  }
}

TEST(FilesTest, WriteFileAtomicReplacesContentAndLeavesNoTemporary) {
  // The plain path and the durable path of the writer must meet the same expectations.
  for (bool durable : {false, true}) {
    TempDir tmp;
    AtomicWriteOptions options;
    options.durable = durable;
    // The two missing parent levels, a and b, check that the writer creates the folders.
    const fs::path target = tmp.path() / "a" / "b" / "notes.json";
    write_file_atomic(target, "first version, rather long", options);
    EXPECT_EQ(read_text(target), "first version, rather long");

    // A longer temporary left over from a crash must not bleed into the result.
    write_text(temp_sibling(target), "stale temporary content that is longer than the new one");
    write_file_atomic(target, "second", options);
    EXPECT_EQ(read_text(target), "second");
    // The leftover temporary must be consumed by the write, not left beside the target.
    EXPECT_FALSE(fs::exists(temp_sibling(target)));

    // An empty payload must still replace the file, leaving it zero bytes long.
    write_file_atomic(target, "", options);
    EXPECT_EQ(read_text(target), "");
  }
}

TEST(FilesTest, WriteFileAtomicSetsPermissions) {
  // With no mode given, the new file does not inherit the old file's 0666: under umask 022 it
  // comes out 0644. An explicit 0600 or 0644 is applied exactly.
  const struct {
    mode_t umask;
    std::optional<unsigned> mode;
    unsigned expected;
  } cases[] = {
      {022, std::nullopt, 0644},
      {022, 0600, 0600},
      {077, 0644, 0644},  // an explicit mode is not narrowed by the umask
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path target = tmp.path() / "secret.json";
    write_text(target, "old");  // also covers replacing a file with other permissions
    fs::permissions(target, fs::perms(0666));
    // umask is process-wide, so it is changed only around the write and restored right after,
    // before any expectation runs.
    const mode_t saved = ::umask(c.umask);
    write_file_atomic(target, "new", {.mode = c.mode});
    ::umask(saved);
    // std::oct makes the expected mode print in octal when a case fails.
    EXPECT_EQ(permissions_of(target), c.expected) << std::oct << c.expected;
    EXPECT_EQ(read_text(target), "new");
  }
}

TEST(FilesTest, WriteFileAtomicFailureThrowsAndKeepsOldFile) {
  TempDir tmp;

  // The parent "folder" is a regular file.
  const fs::path blocker = tmp.path() / "blocker";
  write_text(blocker, "x");
  // Creating the parent fails because blocker is a regular file, and the throw must leave that
  // file untouched.
  EXPECT_THROW(write_file_atomic(blocker / "notes.json", "data"), std::system_error);
  EXPECT_EQ(read_text(blocker), "x");

  // The temporary cannot be created: a folder sits where it would go.
  const fs::path target = tmp.path() / "notes.json";
  write_text(target, "old content");
  // A directory sitting at the temporary's path makes creating the temporary fail with EISDIR.
  fs::create_directory(temp_sibling(target));
  try {
    write_file_atomic(target, "new content");
    // Reached only when write_file_atomic returns instead of throwing.
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EISDIR);
    // The error text must contain the temporary's full path.
    EXPECT_NE(std::string(e.what()).find(temp_sibling(target).string()), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(read_text(target), "old content");
  // Removes the blocking folder so it does not interfere with the scenario that follows.
  fs::remove(temp_sibling(target));

  // The rename fails: the target is a folder that is not empty. The written
  // temporary must not stay behind.
  const fs::path folder_target = tmp.path() / "taken.json";
  // write_text creates taken.json as a folder holding one file, so moving a written file onto that
  // name must fail.
  write_text(folder_target / "inside", "kept");
  EXPECT_THROW(write_file_atomic(folder_target, "data"), std::system_error);
  // The failed final step must also remove the temporary it had already written, and must leave
  // the folder's content alone.
  EXPECT_FALSE(fs::exists(temp_sibling(folder_target)));
  EXPECT_EQ(read_text(folder_target / "inside"), "kept");
}

TEST(FilesTest, WriteInPiecesJoinsThemOrKeepsTheOldFile) {
  TempDir tmp;
  const fs::path target = tmp.path() / "notes.json";
  // Pieces reach the file in the order given, and the empty piece adds nothing.
  write_file_atomic_in_pieces(target, [](const TextSink& put) {
    put("{");
    put("");
    put("\"a\": 1}");
  });
  EXPECT_EQ(read_text(target), "{\"a\": 1}");

  // A writer that fails half-way leaves the old file and no temporary.
  EXPECT_THROW(write_file_atomic_in_pieces(target,
                                           [](const TextSink& put) {
                                             put("half");
                                             // Throwing after one piece has been written models a
                                             // writer that fails midway. The exception must come
                                             // out unchanged as std::runtime_error.
                                             throw std::runtime_error("stopped");
                                           }),
               std::runtime_error);
  EXPECT_EQ(read_text(target), "{\"a\": 1}");
  EXPECT_FALSE(fs::exists(temp_sibling(target)));
}

TEST(FilesTest, ReadFileReturnsExactBytes) {
  TempDir tmp;
  const fs::path path = tmp.path() / "blob.bin";
  // The explicit length 6 keeps the embedded NUL byte. The CR LF pair and the 0xFF byte must also
  // come back unaltered.
  std::string bytes("a\0b\r\n\xff", 6);
  bytes += std::string(200000, 'z');  // more than one read buffer
  write_text(path, bytes);
  EXPECT_EQ(read_file(path), bytes);
  // try_read_file yields the same bytes, wrapped in an optional.
  EXPECT_EQ(try_read_file(path), bytes);
}

// A missing file and a directory are the unreadable cases. read_file throws with the matching
// errno, while try_read_file returns std::nullopt for both.
TEST(FilesTest, UnreadableFilesThrowOrGiveNothing) {
  TempDir tmp;
  const struct {
    fs::path path;
    int error;
  } cases[] = {
      {tmp.path() / "missing.json", ENOENT},
      {tmp.path(), EISDIR},
  };
  for (const auto& c : cases) {
    try {
      read_file(c.path);
      ADD_FAILURE() << "read " << c.path;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.error) << c.path;
    }
    EXPECT_EQ(try_read_file(c.path), std::nullopt) << c.path;
  }
}

TEST(FilesTest, CopyFileKeepMtimeOverwritesAndKeepsTime) {
  TempDir tmp;
  const fs::path source = tmp.path() / "notes.json";
  const fs::path target = tmp.path() / "backup" / "notes.json.bak";
  write_text(source, "source content");
  write_text(target, "older and longer target content");
  // Setting the time 400 days back means a copy stamped with the current time could not match the
  // source.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(source, when);

  // The target is longer than the source, so the copy must truncate rather than overlay it.
  copy_file_keep_mtime(source, target);
  EXPECT_EQ(read_text(target), "source content");
  EXPECT_EQ(fs::last_write_time(target), fs::last_write_time(source));

  // A missing source throws and leaves the existing target exactly as it was.
  EXPECT_THROW(copy_file_keep_mtime(tmp.path() / "missing", target), std::system_error);
  EXPECT_EQ(read_text(target), "source content");
}

TEST(SafeFileName, KeepsTheNameButNeverAPathOrAControlCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"周报 12/17", "周报 12_17"}, {"a\\b", "a_b"},   {"line\nbreak", "line_break"},
      {"..", "对话"},               {"", "对话"},      {"notes.md", "notes.md"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(safe_file_name(name, "对话"), want) << name;
}

}  // namespace
}  // namespace quillmoor::core
