// The program's options as a user sees them in --help, its refusals of
// options that do not go together, and why a window cannot open.
#include <gtest/gtest.h>

#include <sstream>

#include "support/child_process.h"
#include "support/test_support.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::exited;
using quillmoor::testing::read_text;
using quillmoor::testing::run_program;
using quillmoor::testing::SpawnOptions;
using quillmoor::testing::Stream;
using quillmoor::testing::TempDir;
namespace fs = std::filesystem;

class CommandLineTest : public ::testing::Test {
 protected:
  // The exit and the output (errors included) of the program with `args`, with no display.
  std::pair<quillmoor::testing::Ending, std::string> run(
      const std::vector<std::string>& args, const fs::path& program = QUILLMOOR_BINARY) {
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = tmp_.path() / "out.txt";
    auto ending = run_program(argv, SpawnOptions()
                                        .out(Stream::file(out))
                                        .err_to_out()
                                        .env("DISPLAY", std::nullopt)
                                        .env("WAYLAND_DISPLAY", std::nullopt));
    return {ending, read_text(out)};
  }

  TempDir tmp_;
};

TEST_F(CommandLineTest, HelpGivesEveryOptionOneLine) {
  auto [ending, text] = run({"--help"});
  ASSERT_EQ(ending, exited(0)) << text;
  std::vector<std::string> option_lines;
  std::istringstream lines(text.substr(text.find("Options:\n") + 9));
  for (std::string line; std::getline(lines, line) && !line.empty();) option_lines.push_back(line);

  // Each option on a line of its own that goes on to say what it does.
  const std::vector<std::string> options = {"-h,--help", "--app-dir DIR", "--headless",
                                            "--unbound", "--attach",      "--serve",
                                            "--port N",  "--version"};
  ASSERT_EQ(option_lines.size(), options.size()) << text;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string& line = option_lines[i];
    EXPECT_TRUE(line.starts_with("  " + options[i] + " ")) << line;
    EXPECT_NE(line.find_first_not_of(' ', 2 + options[i].size()), std::string::npos) << line;
  }
}

TEST_F(CommandLineTest, OptionsThatDoNotGoTogetherAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : {
           Case{{"--port", "5"}, "--port requires --serve"},
           Case{{"--serve", "--port", "70000"}, "--port: Value 70000 not in range 0 to 65535"},
           Case{{"--serve", "--headless"}, "--headless excludes --serve"},
           Case{{"--no-such-option"}, "--no-such-option"},
       }) {
    auto [ending, text] = run(c.args);
    EXPECT_NE(ending.exit_code, 0) << text;
    EXPECT_EQ(ending.signal, 0) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

// The window comes from a module the program loads when it opens one; with no
// display, the module loaded tells so (all its symbols bound to the program's).
TEST_F(CommandLineTest, TheWindowSaysWhyItCannotOpen) {
  const std::vector<std::string> args = {"--app-dir", QUILLMOOR_BUILD_DIR};
  auto program_in = [&](const char* folder, std::optional<std::string> module) {
    const fs::path dir = tmp_.path() / folder;
    fs::create_directories(dir);
    std::error_code linked;
    fs::create_hard_link(QUILLMOOR_BINARY, dir / "quillmoor", linked);
    if (linked) fs::copy_file(QUILLMOOR_BINARY, dir / "quillmoor");
    if (module) quillmoor::testing::write_text(dir / "quillmoor-window.so", *module);
    return dir / "quillmoor";
  };
  struct Case {
    fs::path program;
    std::string message;
  };
  for (const Case& c : {
           Case{QUILLMOOR_BINARY, "无法打开图形显示"},
           Case{program_in("alone", std::nullopt), "找不到窗口模块 quillmoor-window.so"},
           Case{program_in("broken", "not a module"), "无法加载窗口模块 "},
       }) {
    auto [ending, text] = run(args, c.program);
    EXPECT_EQ(ending, exited(1)) << c.program << text;
    EXPECT_NE(text.find("Fatal error: " + c.message), std::string::npos) << c.program << text;
  }
}

}  // namespace
}  // namespace quillmoor::shell
