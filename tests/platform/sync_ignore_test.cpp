// The data folder's .stignore: written for a sync tool, and a user's own kept.
#include "platform/sync_ignore.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quillmoor::platform {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;

// keep_sync_ignore writes its own rules when the file is missing and leaves notes.json out of
// them.
TEST(SyncIgnore, WrittenWhenMissingOrOutdatedAndAUsersOwnKept) {
  TempDir dir;
  const auto file = dir.path() / ".stignore";
  keep_sync_ignore(dir.path());
  const std::string written = read_text(file);
  for (const char* line : {"/.quillmoor.lock\n", "/desktop.log\n", "/webview\n", "/backups\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(written.find("notes.json"), std::string::npos);

  // A file that carries SYNC_IGNORE_MARK but holds old rules counts as written by the program, so
  // it is brought up to date.
  write_text(file, std::string(SYNC_IGNORE_MARK) + "\n/old-rule\n");
  keep_sync_ignore(dir.path());
  EXPECT_EQ(read_text(file), written);

  // Without the mark the file belongs to the user and is kept byte for byte.
  write_text(file, "// mine\n/private\n");
  keep_sync_ignore(dir.path());
  EXPECT_EQ(read_text(file), "// mine\n/private\n");
}

}  // namespace
}  // namespace quillmoor::platform
