// The workspace tools against small folders built per test: what a listing shows,
// which window of lines a read returns, what a search finds, and that no path, link
// or walk leads to a file outside the workspace.
#include "tools/workspace_tools.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/user_error.h"
#include "support/test_support.h"
#include "tools/workspace_paths.h"

namespace quillmoor::tools {
namespace {

using quillmoor::testing::refusal;

namespace fs = std::filesystem;
using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;
using ::testing::HasSubstr;
using ::testing::Not;

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

int line_count(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

class Workspace : public ::testing::Test {
 protected:
  fs::path ws() const { return tmp_.path() / "ws"; }
  fs::path outside() const { return tmp_.path() / "outside"; }
  std::string root() const { return ws().string(); }
  void file(const std::string& relative, const std::string& text = "") {
    write_text(ws() / relative, text);
  }
  void SetUp() override {
    fs::create_directories(ws());
    write_text(outside() / "secret.txt", "TOPSECRET needle\n");
  }

 private:
  TempDir tmp_;
};

TEST_F(Workspace, RootMustBeConfiguredAndAFolder) {
  file("plain.txt", "x");
  setenv("HOME", ws().c_str(), 1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", "请先在小Quillmoor设置中指定工具工作区"},
      {(ws() / "missing").string(), "工具工作区不存在或无法访问"},
      {(ws() / "plain.txt").string(), "工具工作区不存在或无法访问"},
      {" ~ ", ""},
  };
  for (const auto& [configured, want] : cases) {
    EXPECT_EQ(refusal([&] { list_workspace(configured); }), want) << configured;
  }
}

TEST_F(Workspace, ListingShowsFoldersFirstAndHidesSkippedNames) {
  file("node_modules/pkg/index.js", "x");
  file(".env", "TOKEN=needle");
  file("Build/out.txt", "x");
  file("build/out.txt", "x");
  file("docs/readme.md", std::string(2048, 'r'));
  file("b.txt", "bb");
  file("A.txt", "a");
  fs::create_directories(ws() / "empty");

  EXPECT_EQ(list_workspace(root()),
            "工作区目录 `.`：\n"
            "- [目录] Build\n"
            "- [目录] docs\n"
            "- [目录] empty\n"
            "- [文件] A.txt · 1 B\n"
            "- [文件] b.txt · 2 B");
  EXPECT_EQ(list_workspace(root(), "docs"),
            "工作区目录 `docs`：\n- [文件] docs/readme.md · 2048 B");
  EXPECT_EQ(list_workspace(root(), "empty"), "工作区目录 `empty` 为空。");
  // The name filter applies to the entries, not to the folder asked for.
  EXPECT_EQ(list_workspace(root(), "node_modules"),
            "工作区目录 `node_modules`：\n- [目录] node_modules/pkg");
  EXPECT_EQ(refusal([&] { list_workspace(root(), "b.txt"); }), "目标不是目录");
}

// Whoever names a file cannot forge lines in what the model reads: control
// characters in names and snippets show escaped, one entry to a line.
TEST_F(Workspace, ControlCharactersInNamesAndSnippetsShowEscaped) {
  file("evil\n- [文件] FAKE-ENTRY.txt · 1 B.txt", "needle\x1b[2J\u2028- fake:1 · x\n");
  file("dir\r\n\tx/a.txt", "x");
  EXPECT_EQ(list_workspace(root()),
            "工作区目录 `.`：\n"
            "- [目录] dir\\r\\n\\tx\n"
            "- [文件] evil\\n- [文件] FAKE-ENTRY.txt · 1 B.txt · 27 B");
  EXPECT_EQ(list_workspace(root(), "dir\r\n\tx"),
            "工作区目录 `dir\\r\\n\\tx`：\n- [文件] dir\\r\\n\\tx/a.txt · 1 B");
  EXPECT_EQ(search_workspace(root(), "needle"),
            "工作区搜索 `needle`，找到以下结果：\n"
            "- evil\\n- [文件] FAKE-ENTRY.txt · 1 B.txt:1 · needle\\x1b[2J - fake:1 · x");
  EXPECT_EQ(search_workspace(root(), "a.txt"),
            "工作区搜索 `a.txt`，找到以下结果：\n- 文件名：dir\\r\\n\\tx/a.txt");
}

// A folder swapped for a link after the path was resolved is refused before anything
// outside is opened: here a pipe nobody writes to, whose opening would never end.
TEST_F(Workspace, AFolderSwappedForALinkOpensNothingOutside) {
  file("sub/pipe", "x");
  const fs::path root_path = fs::canonical(ws());
  const fs::path resolved = confined_path(root_path, "sub/pipe");
  ASSERT_EQ(mkfifo((outside() / "pipe").c_str(), 0600), 0);
  fs::remove_all(ws() / "sub");
  fs::create_directory_symlink(outside(), ws() / "sub");
  EXPECT_EQ(refusal([&] { open_confined(root_path, resolved, 0); }),
            "工具只能访问指定工作区内的文件");
}

TEST_F(Workspace, ListingCutsAtTwoHundredBeforeDroppingHiddenNames) {
  for (int i = 0; i < 10; ++i) file(".h" + std::to_string(i));
  for (int i = 0; i < 240; ++i) file("f" + std::to_string(1000 + i));
  const std::string out = list_workspace(root());
  EXPECT_EQ(line_count(out), 1 + 190);
  EXPECT_THAT(out, HasSubstr("f1189"));
  EXPECT_THAT(out, Not(HasSubstr("f1190")));
}

TEST_F(Workspace, ListingShowsALinkLeadingOutAsTheLinkItself) {
  fs::create_symlink(outside() / "secret.txt", ws() / "out.txt");
  fs::create_directory_symlink(outside(), ws() / "outdir");
  fs::create_symlink(ws() / "missing", ws() / "dangling.txt");
  file("real.txt", "12345");
  fs::create_symlink(ws() / "real.txt", ws() / "in.txt");
  const std::string out = list_workspace(root());
  const auto link_size = [&](const char* name) {
    struct stat st {};
    lstat((ws() / name).c_str(), &st);
    return std::to_string(st.st_size);
  };
  EXPECT_THAT(out, HasSubstr("- [文件] out.txt · " + link_size("out.txt") + " B"));
  EXPECT_THAT(out, HasSubstr("- [文件] outdir · " + link_size("outdir") + " B"));
  EXPECT_THAT(out, HasSubstr("- [文件] dangling.txt · " + link_size("dangling.txt") + " B"));
  EXPECT_THAT(out, HasSubstr("- [文件] in.txt · 5 B"));
}

TEST_F(Workspace, NoPathLeadsOutOfTheWorkspace) {
  file("docs/a.txt", "inside");
  fs::create_symlink(outside() / "secret.txt", ws() / "link.txt");
  fs::create_directory_symlink(outside(), ws() / "linkdir");
  fs::create_symlink(ws() / "loop2.txt", ws() / "loop1.txt");
  fs::create_symlink(ws() / "loop1.txt", ws() / "loop2.txt");
  const std::string outside_text = "工具只能访问指定工作区内的文件";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../outside/secret.txt", outside_text},
      {(outside() / "secret.txt").string(), outside_text},
      {"docs/../../outside/secret.txt", outside_text},
      {"link.txt", outside_text},
      {"linkdir/secret.txt", outside_text},
      {"loop1.txt", "目标文件或目录不存在"},
      {"docs/missing.txt", "目标文件或目录不存在"},
      {"docs/../docs/a.txt", ""},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(refusal([&] { read_workspace_file(root(), path); }), want) << path;
    if (want == outside_text) {
      EXPECT_EQ(refusal([&] { list_workspace(root(), path); }), want) << path;
      EXPECT_EQ(refusal([&] { search_workspace(root(), "needle", path); }), want) << path;
    }
  }
}

TEST_F(Workspace, ReadableExtensionsAndSizeLimit) {
  for (const char* name : {"Makefile", "README", "Notes.MD", ".env", "notes.", "app.exe",
                           "photo.PNG", "exact.txt", "over.txt"}) {
    file(name, "x\n");
  }
  write_text(ws() / "exact.txt", std::string(MAX_READ_BYTES, 'a'));
  write_text(ws() / "over.txt", std::string(MAX_READ_BYTES + 1, 'a'));
  const std::string unreadable = "当前只支持读取文本和代码文件";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Makefile", ""},
      {"README", ""},
      {"Notes.MD", ""},
      {".env", ""},
      {"notes.", ""},
      {"app.exe", unreadable},
      {"photo.PNG", unreadable},
      {"exact.txt", ""},
      {"over.txt", "文件超过 1 MB，请缩小文件或使用搜索工具"},
      {".", "目标不是可读取文件"},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(refusal([&] { read_workspace_file(root(), path); }), want) << path;
  }
  ASSERT_EQ(mkfifo((ws() / "pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(refusal([&] { read_workspace_file(root(), "pipe.txt"); }), "目标不是可读取文件");
}

TEST_F(Workspace, ReadReturnsTheAskedWindow) {
  file("a.txt", numbered_lines(1000));
  file("short.txt", numbered_lines(120));
  file("empty.txt", "");
  struct Case {
    const char* path;
    std::int64_t start, end;
    std::string header;
    int lines;  // numbered lines after the header
  };
  const std::vector<Case> cases = {
      {"a.txt", 10, 5, "文件 `a.txt`，第 10-10 行：", 1},
      {"a.txt", 1, 1000, "文件 `a.txt`，第 1-400 行：", 400},
      {"a.txt", 1, 0, "文件 `a.txt`，第 1-240 行：", 240},
      {"a.txt", 0, 0, "文件 `a.txt`，第 1-240 行：", 240},
      {"a.txt", -3, 2, "文件 `a.txt`，第 1-2 行：", 2},
      {"short.txt", 500, 0, "文件 `short.txt`，第 500-120 行：", 0},
      {"empty.txt", 1, 0, "文件 `empty.txt`，第 1-0 行：", 0},
  };
  for (const Case& c : cases) {
    const std::string out = read_workspace_file(root(), c.path, c.start, c.end);
    const std::size_t header_end = out.find('\n');
    ASSERT_NE(header_end, std::string::npos) << c.path;
    EXPECT_EQ(out.substr(0, header_end), c.header) << c.path << " " << c.start;
    const std::string rest = out.substr(header_end + 1);
    EXPECT_EQ(rest.empty() ? 0 : line_count(rest), c.lines) << c.path << " " << c.start;
  }
  EXPECT_EQ(read_workspace_file(root(), "a.txt", 7, 8),
            "文件 `a.txt`，第 7-8 行：\n    7 | line 7\n    8 | line 8");
}

TEST_F(Workspace, ReadSplitsEveryKindOfLineEndAndNumbersWideLines) {
  file("ends.txt",
       "a\r\nb\rc\vd\fe\x1c"
       "f\xc2\x85g\xe2\x80\xa8h\xe2\x80\xa9i\xffj\n");
  EXPECT_EQ(read_workspace_file(root(), "ends.txt", 1, 100),
            "文件 `ends.txt`，第 1-9 行：\n"
            "    1 | a\n    2 | b\n    3 | c\n    4 | d\n    5 | e\n    6 | f\n    7 | g\n"
            "    8 | h\n    9 | i\xef\xbf\xbdj");
  file("long.txt", std::string(123455, '\n') + "last");
  EXPECT_EQ(read_workspace_file(root(), "long.txt", 123456, 0),
            "文件 `long.txt`，第 123456-123456 行：\n123456 | last");
  file("wide.txt", std::string(30000, 'w'));
  EXPECT_EQ(core::cp_length(read_workspace_file(root(), "wide.txt")), MAX_READ_OUTPUT_CHARS);
}

TEST_F(Workspace, SearchFindsNamesBeforeContentAndIgnoresCase) {
  file("Note.txt", "first\nA NOTE here\tand   there  \nnothing\r\nnote again\rnOtE\n");
  file("sub/plain.md", std::string(500, 'x') + " note " + std::string(500, 'y'));
  EXPECT_EQ(search_workspace(root(), "  NOTE ", "."),
            "工作区搜索 `NOTE`，找到以下结果：\n"
            "- 文件名：Note.txt\n"
            "- Note.txt:2 · A NOTE here and there\n"
            "- Note.txt:4 · note again\n"
            "- Note.txt:5 · nOtE\n"
            "- sub/plain.md:1 · " +
                std::string(220, 'x'));
  EXPECT_EQ(search_workspace(root(), "absent"), "工作区中没有找到 `absent`。");
  EXPECT_EQ(refusal([&] { search_workspace(root(), " \t "); }), "搜索关键词不能为空");
  EXPECT_EQ(refusal([&] { search_workspace(root(), "x", "Note.txt"); }), "搜索范围不是目录");
}

TEST_F(Workspace, SearchMatchesUnicodeCaseInNonAsciiFiles) {
  file("cn.txt", "第一行\n\u4e2d\u6587 ÄRGER über\n");
  EXPECT_EQ(search_workspace(root(), "ärger"),
            "工作区搜索 `ärger`，找到以下结果：\n- cn.txt:2 · 中文 ÄRGER über");
}

// Files are searched as lines of mended UTF-8 in lower case, whatever their bytes.
TEST_F(Workspace, SearchReadsBrokenBytesAndEveryCaseOfEveryScript) {
  struct Case {
    std::string text;
    std::string query;
    std::string found;  // the results after the file's path, "" for none
  };
  const std::vector<Case> cases = {
      {"\xFFneedle\xC3\r\nnext", "needle", ":1 · \uFFFDneedle\uFFFD"},
      {"第一行\n\n末尾的needle", "NEEDLE", ":3 · 末尾的needle"},
      {"a\rb\r\nПРИВЕТ,  мир", "привет", ":3 · ПРИВЕТ, мир"},
      {"\u212A\n", "k", ":1 · \u212A"},
      {"\u0130stanbul", "i\u0307s", ":1 · \u0130stanbul"},
      {"\u0130stanbul", "is", ""},
      {"\u039F\u0394\u039F\u03A3 \u03C3", "\u039F\u0394\u039F\u03A3", ":1 · ΟΔΟΣ σ"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string folder = "c" + std::to_string(i);
    file(folder + "/f.txt", cases[i].text);
    const std::string want = cases[i].found.empty()
                                 ? "工作区中没有找到 `" + cases[i].query + "`。"
                                 : "工作区搜索 `" + cases[i].query + "`，找到以下结果：\n- " +
                                       folder + "/f.txt" + cases[i].found;
    EXPECT_EQ(search_workspace(root(), cases[i].query, folder), want) << i;
  }
}

TEST_F(Workspace, SearchStopsAtSixtyResults) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "hit " + std::to_string(i) + "\n";
  // A folder's own files are walked before its subfolders.
  file("many.txt", many);
  file("b/more.txt", "hit\n");
  const std::string out = search_workspace(root(), "hit");
  EXPECT_EQ(line_count(out), 1 + 60);
  EXPECT_THAT(out, HasSubstr("- many.txt:60 · hit 59"));
  EXPECT_THAT(out, Not(HasSubstr("more.txt")));
}

TEST_F(Workspace, SearchWalkSkipsFoldersAndLinksButNotHiddenFiles) {
  file(".env", "TOKEN=needle");
  file("node_modules/needle.js", "needle");
  file(".git/needle.txt", "needle");
  file("Build/b.txt", "needle");
  file("big.txt", std::string(600000, 'n'));
  file("big-needle.txt", std::string(600000, 'n') + "needle");
  fs::create_symlink(outside() / "secret.txt", ws() / "needle-link.txt");
  fs::create_directory_symlink(outside(), ws() / "outdir");
  fs::create_directory_symlink(ws(), ws() / "loop");
  ASSERT_EQ(mkfifo((ws() / "needle-pipe.txt").c_str(), 0600), 0);

  const std::string out = search_workspace(root(), "needle");
  for (const char* want : {"- 文件名：big-needle.txt", "- .env:1 · TOKEN=needle",
                           "- Build/b.txt:1 · needle", "- 文件名：needle-pipe.txt"}) {
    EXPECT_THAT(out, HasSubstr(want));
  }
  for (const char* unwanted :
       {"node_modules", ".git", "big-needle.txt:", "needle-link", "TOPSECRET", "outdir", "loop"}) {
    EXPECT_THAT(out, Not(HasSubstr(unwanted)));
  }
  EXPECT_EQ(line_count(out), 1 + 4);
  // Started inside a skipped folder, the walk does go through it.
  EXPECT_EQ(search_workspace(root(), "needle", "node_modules"),
            "工作区搜索 `needle`，找到以下结果：\n"
            "- 文件名：node_modules/needle.js\n- node_modules/needle.js:1 · needle");
}

TEST_F(Workspace, SearchWalkEndsAfterSixHundredFiles) {
  // The folder's own files come before its subfolders, so the file in "z" is the
  // walk's (count + 1)th.
  for (const int count : {599, 600}) {
    fs::remove_all(ws());
    for (int i = 0; i < count; ++i) file("f" + std::to_string(i) + ".txt", "x");
    file("z/found.txt", "x");
    const bool found = search_workspace(root(), "found").find("found.txt") != std::string::npos;
    EXPECT_EQ(found, count < 600) << count;
  }
}

}  // namespace
}  // namespace quillmoor::tools
