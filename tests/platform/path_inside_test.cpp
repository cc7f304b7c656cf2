/*
 * Tests path_inside, real_path_inside and lies_within against a temporary tree. The tree holds a
 * status folder, files beside it, and links that point in, out, at each other or at nothing. The
 * cases show that a path is judged by where it really resolves, not by how it is spelled: links
 * are followed and .. is applied to the resolved path. A missing file under the folder still
 * counts as inside, but the folder itself does not. lies_within compares whole path components and
 * keeps letter case.
 */
#include "platform/path_inside.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quillmoor::platform {
namespace {

using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;
namespace fs = std::filesystem;

class PathInside : public ::testing::Test {
 protected:
  // The status2 neighbour shares the folder's name as a prefix, so only a comparison by whole
  // components keeps it outside.
  void SetUp() override {
    write_text(folder() / "own.png", "ours");
    write_text(folder() / "sub" / "deep.png", "ours");
    write_text(tmp_.path() / "outside.png", "not ours");
    write_text(tmp_.path() / "status2" / "neighbour.png", "not ours");
  }
  fs::path folder() const { return tmp_.path() / "status"; }
  fs::path outside() const { return tmp_.path() / "outside.png"; }

  TempDir tmp_;
};

TEST_F(PathInside, JudgesTheRealPath) {
  fs::create_symlink(outside(), folder() / "link-out.png");
  fs::create_symlink(folder() / "own.png", tmp_.path() / "link-in.png");
  // Two links that point at each other never resolve, and paths through them must count as
  // outside.
  fs::create_symlink(folder() / "loop-a", folder() / "loop-b");
  fs::create_symlink(folder() / "loop-b", folder() / "loop-a");
  fs::create_symlink(tmp_.path() / "gone.png", folder() / "dangling.png");
  // A link inside the folder that leads back up to its parent, so up/outside.png resolves outside
  // while up/status/own.png resolves back inside.
  fs::create_directory_symlink(tmp_.path(), folder() / "up");

  struct Case {
    fs::path path;
    bool inside;
  };
  for (const Case& c : {
           Case{folder() / "own.png", true},
           Case{folder() / "sub" / "deep.png", true},
           Case{folder() / "sub" / ".." / "own.png", true},
           Case{folder() / "not-yet.png", true},  // a missing file of ours
           Case{folder() / "." / "", false},      // the folder itself
           Case{folder(), false},
           Case{folder() / ".." / "outside.png", false},
           Case{folder() / "missing" / ".." / ".." / "outside.png", false},
           Case{outside(), false},
           Case{"/etc/passwd", false},
           Case{tmp_.path() / "status2" / "neighbour.png", false},  // a name that only starts alike
           Case{folder() / "link-out.png", false},
           Case{tmp_.path() / "link-in.png", true},
           Case{folder() / "up" / "outside.png", false},
           Case{folder() / "up" / "status" / "own.png", true},
           Case{folder() / "loop-a", false},
           Case{folder() / "loop-a" / "x.png", false},
           Case{folder() / "dangling.png", false},
           Case{"", false},
       }) {
    EXPECT_EQ(path_inside(c.path, folder()), c.inside) << c.path;
  }
  // For an inside path, real_path_inside gives the canonical target, here own.png's real path
  // rather than the link's.
  EXPECT_EQ(real_path_inside(tmp_.path() / "link-in.png", folder()),
            fs::canonical(folder() / "own.png"));
  // A folder that does not exist contains nothing, not even a file that does exist.
  EXPECT_FALSE(path_inside(folder() / "own.png", tmp_.path() / "no-such-folder"));
}

TEST_F(PathInside, TheFolderMayBeALink) {
  fs::create_directory_symlink(folder(), tmp_.path() / "status-link");
  EXPECT_TRUE(path_inside(folder() / "own.png", tmp_.path() / "status-link"));
  EXPECT_TRUE(path_inside(tmp_.path() / "status-link" / "own.png", folder()));
  EXPECT_FALSE(path_inside(outside(), tmp_.path() / "status-link"));
}

TEST_F(PathInside, ARelativePathCountsFromTheWorkingFolder) {
  const fs::path before = fs::current_path();
  // The working folder is process-wide, so it is put back before the checks run and later tests
  // start where they expect.
  fs::current_path(tmp_.path());
  const bool ours = path_inside("status/own.png", folder());
  const bool theirs = path_inside("outside.png", folder());
  // Both arguments are relative here; the folder "status" is resolved from the working folder too.
  const bool climbing = path_inside("status/../outside.png", "status");
  fs::current_path(before);
  EXPECT_TRUE(ours);
  EXPECT_FALSE(theirs);
  EXPECT_FALSE(climbing);
}

TEST(LiesWithin, WholeComponentsWithTheirLetterCase) {
  const struct {
    const char* path;
    const char* folder;
    bool within;
  } cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true},  {"/a/b/c", "/a/b/", true},
      {"/a/bc", "/a/b", false}, {"/a/B/c", "/a/b", false}, {"/a", "/a/b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lies_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
  }
}

}  // namespace
}  // namespace quillmoor::platform
