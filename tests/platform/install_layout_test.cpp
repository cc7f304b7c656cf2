// Where the program finds its folder when run from a build tree or an installed
// tree, and how an installed program's autostart entry follows its launcher.
#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace quillmoor::platform {
namespace {

using quillmoor::testing::DataFolderTest;
using quillmoor::testing::write_text;

// Builds the installed layout under the test's `root()`. The prefix is usr, program files go in
// usr/share/quillmoor, and the launcher is usr/share/applications/`APP_ID`.desktop.
class InstallLayoutTest : public DataFolderTest {
 protected:
  fs::path prefix() const { return root() / "usr"; }
  fs::path share() const { return prefix() / "share" / "quillmoor"; }
  fs::path launcher() const {
    return prefix() / "share" / "applications" / (std::string(APP_ID) + ".desktop");
  }
};

// A folder counts when it holds version.json or the front-end's dist/client folder. The order is:
// the exe folder, then exe folder plus relative, then the fixed folder, with the exe folder as
// fallback. For "unpacked install", share() and `fixed` both qualify, and share() wins. In the
// last case the relative path names a file and the fixed path is empty, so the exe folder is
// returned.
TEST_F(InstallLayoutTest, TheFirstFolderHoldingTheProgramFilesWins) {
  const fs::path build = root() / "build";
  const fs::path fixed = root() / "opt" / "share" / "quillmoor";
  const fs::path bin = prefix() / "bin";
  fs::create_directories(bin);
  write_text(build / "version.json", "{}");
  write_text(share() / "version.json", "{}");
  // The front-end alone marks a program folder too.
  fs::create_directories(fixed / "ai-workspace-ui" / "dist" / "client");
  const fs::path relative = "../share/quillmoor";

  struct Case {
    const char* what;
    fs::path exe_dir, relative, fixed, want;
  };
  for (const Case& c : {
           Case{"build tree", build, relative, fixed, build},
           Case{"unpacked install", bin, relative, fixed, share()},
           Case{"install prefix", bin, "../nothing", fixed, fixed},
           Case{"nowhere", bin, "../nothing", root() / "gone", bin},
           Case{"a file is no folder", bin, "../share/quillmoor/version.json", fs::path(), bin},
       }) {
    EXPECT_EQ(find_app_dir(c.exe_dir, c.relative, c.fixed), c.want) << c.what;
  }
}

// Without a launcher file, the autostart entry is named after the display name and its icon is a
// file in the program folder. Once the launcher exists, a fresh `resolve_locations` names the
// entry and the icon by the app id. `Exec` quotes the program path, and `Path` is the program
// folder.
TEST_F(InstallLayoutTest, AnInstalledLauncherNamesTheAutostartEntry) {
  write_text(share() / "version.json", "{}");
  const Locations before = resolve_locations(share());
  EXPECT_FALSE(before.installed_launcher);
  EXPECT_EQ(before.startup_shortcut,
            root() / "xdg-config" / "autostart" / "Quillmoor记事本.desktop");
  EXPECT_EQ(autostart_entry_for(before, "/x/quillmoor").icon, share() / "app_icon.png");

  write_text(launcher(), "[Desktop Entry]\n");
  const Locations installed = resolve_locations(share());
  EXPECT_TRUE(installed.installed_launcher);
  EXPECT_EQ(installed.startup_shortcut,
            root() / "xdg-config" / "autostart" / "org.quillmoor.Notebook.desktop");
  const std::string text =
      autostart_entry_text(autostart_entry_for(installed, prefix() / "bin" / "quillmoor"));
  // Each search includes the surrounding newlines, so each key and value must form a whole line of
  // the entry text.
  EXPECT_NE(text.find("\nName=Quillmoor记事本\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"" + (prefix() / "bin" / "quillmoor").string() + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nIcon=org.quillmoor.Notebook\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPath=" + share().string() + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillmoor::platform
