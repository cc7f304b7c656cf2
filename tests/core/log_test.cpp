/*
 * Tests the process-wide event log. set_log_file chooses the file, and log_event appends one line
 * stamped with the bracketed date and time. The fixture clears the log file after every test. The
 * cases check folder creation, appending to existing content, silence on unwritable paths, and
 * that lines from concurrent threads never interleave.
 */
#include "core/log.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/regex.h"
#include "support/test_support.h"

namespace quillmoor::core {
namespace {

namespace fs = std::filesystem;
using quillmoor::testing::read_text;
using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;

// Splits text at newlines; a final newline adds no empty entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LogTest : public ::testing::Test {
 protected:
  // The log file is process-wide; point it away from the folder removed after the test.
  void TearDown() override { set_log_file({}); }
  TempDir tmp_;
};

TEST_F(LogTest, AppendsStampedLinesAndCreatesTheFolder) {
  const fs::path path = tmp_.path() / "logs" / "deep" / "events.log";
  set_log_file(path);
  log_event("first");
  log_event("second 中文");

  const std::string text = read_text(path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 2u);
  // The stamp gives the date and the time to the second, followed by one space and then the
  // message.
  const Regex stamped(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] (.*))");
  const char* messages[] = {"first", "second 中文"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto m = stamped.search(lines[i]);
    // search yields the captured message, and matches_whole rules out anything before the stamp or
    // after the message.
    ASSERT_TRUE(m && stamped.matches_whole(lines[i])) << lines[i];
    EXPECT_EQ(m->groups[1], messages[i]);
  }
}

TEST_F(LogTest, KeepsExistingContent) {
  const fs::path path = tmp_.path() / "events.log";
  write_text(path, "earlier line\n");
  set_log_file(path);
  log_event("later");
  const auto lines = lines_of(read_text(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  // The new line is appended after the old content instead of replacing it.
  EXPECT_TRUE(lines[1].ends_with("] later")) << lines[1];
}

TEST_F(LogTest, UnwritablePathsAreIgnored) {
  const fs::path blocker = tmp_.path() / "blocker";
  write_text(blocker, "not a folder");
  // One path lies under a regular file and the other is a folder, so neither can be opened as a
  // log file.
  for (const fs::path& path : {blocker / "events.log", tmp_.path()}) {
    set_log_file(path);
    EXPECT_NO_THROW(log_event("lost"));
  }
  // The failed attempts must not alter the file that blocked them.
  EXPECT_EQ(read_text(blocker), "not a folder");
}

TEST_F(LogTest, ConcurrentEventsStayWholeLines) {
  const fs::path path = tmp_.path() / "events.log";
  set_log_file(path);
  // The 300-byte messages make a torn or interleaved write show up as a line that fails the
  // pattern.
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) log_event("t" + std::to_string(t) + " " + payload);
    });
  }
  for (auto& th : threads) th.join();

  // The 19 characters are the stamp inside the brackets. Each line must hold exactly one thread's
  // message.
  const Regex line(R"(\[[^\]]{19}\] t[0-3] p{300})");
  const auto lines = lines_of(read_text(path));
  // Four threads writing 100 events each give 400 lines.
  EXPECT_EQ(lines.size(), 400u);
  for (const auto& l : lines) {
    ASSERT_TRUE(line.matches_whole(l)) << l;
  }
}

}  // namespace
}  // namespace quillmoor::core
