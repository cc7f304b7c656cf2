// The program's options as a user sees them in --help, and its refusals of
// options that do not go together.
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
  // The exit and the output (errors included) of the program with `args`.
  std::pair<quillmoor::testing::Ending, std::string> run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QUILLMOOR_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = tmp_.path() / "out.txt";
    auto ending = run_program(argv, SpawnOptions().out(Stream::file(out)).err_to_out());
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
  const std::vector<std::string> options = {"-h,--help", "--app-dir DIR", "--headless", "--unbound",
                                            "--serve",   "--port N",      "--version"};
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

}  // namespace
}  // namespace quillmoor::shell
