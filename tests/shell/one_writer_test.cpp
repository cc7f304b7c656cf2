// One writer per data folder: while one program has the notebook open, a second
// on the same folder refuses to start, says which process holds it and changes
// nothing; once the first has ended, the next one starts as usual.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "host_runner.h"
#include "support/child_process.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::ChildProcess;
using quillmoor::testing::exited;
using quillmoor::testing::read_text;
using quillmoor::testing::Stream;

class OneWriterTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The control socket goes to this test's own runtime folder.
    fs::create_directories(root() / "run");
    fs::permissions(root() / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root() / "run").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

  ChildProcess start_first() const {
    return ChildProcess(headless_host_command(app_dir(), {"--unbound"}),
                        quillmoor::testing::SpawnOptions()
                            .in(Stream::pipe())
                            .out(Stream::pipe())
                            .err(Stream::append_to(root() / "first-errors.txt")));
  }
};

TEST_F(OneWriterTest, ASecondProgramOnTheFolderRefusesAndChangesNothing) {
  ChildProcess first = start_first();
  ASSERT_TRUE(first.send(R"({"id": 1, "call": "add_todo", "args": [{"text": "from A"}]})"
                         "\n"));
  ASSERT_TRUE(first.read_line());  // saved and answered, the folder held
  const std::string saved = read_text(data_file());

  HostRun second = run({R"({"id": 1, "call": "add_todo", "args": [{"text": "from B"}]})"});
  EXPECT_EQ(second.exit_code, 3);
  EXPECT_TRUE(second.answers.empty()) << second.output;
  EXPECT_EQ(second.errors, "数据目录正在被另一个 Quillmoor记事本 使用（进程 " +
                               std::to_string(first.pid()) + "）\n");
  EXPECT_EQ(read_text(data_file()), saved);

  first.close_input();
  EXPECT_EQ(first.wait(), exited(0));
  HostRun after = run({R"({"id": 1, "call": "add_todo", "args": [{"text": "from B"}]})"});
  EXPECT_EQ(after.exit_code, 0) << after.errors;
  const std::string notes = read_text(data_file());
  EXPECT_NE(notes.find("from A"), std::string::npos);
  EXPECT_NE(notes.find("from B"), std::string::npos);
}

// `--attach` sends its calls to the program that holds the folder, through the
// control socket only this user can open; with no program running it opens the
// notebook itself.
TEST_F(OneWriterTest, AttachedCallsGoThroughTheRunningProgram) {
  ChildProcess first = start_first();
  ASSERT_TRUE(first.send(R"({"id": 1, "call": "add_todo", "args": [{"text": "from A"}]})"
                         "\n"));
  ASSERT_TRUE(first.read_line());

  HostRun attached =
      run({R"({"id": 1, "call": "add_todo", "args": [{"text": "through A"}]})"}, {"--attach"});
  EXPECT_EQ(attached.exit_code, 0) << attached.errors;
  ASSERT_EQ(attached.answers.size(), 1u) << attached.output;
  // The answer is the running program's notebook: its own task and the new one.
  EXPECT_EQ(attached.result("1").at("todos").as_array().size(), 2u) << attached.output;
  EXPECT_NE(read_text(data_file()).find("through A"), std::string::npos);

  // The socket is the user's alone.
  fs::path socket;
  for (const auto& entry : fs::recursive_directory_iterator(root() / "run")) {
    if (entry.is_socket()) socket = entry.path();
  }
  ASSERT_FALSE(socket.empty());
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  first.close_input();
  EXPECT_EQ(first.wait(), exited(0));
  EXPECT_FALSE(fs::exists(socket));
  HostRun alone =
      run({R"({"id": 1, "call": "add_todo", "args": [{"text": "alone"}]})"}, {"--attach"});
  EXPECT_EQ(alone.exit_code, 0) << alone.errors;
  EXPECT_NE(read_text(data_file()).find("alone"), std::string::npos);
}

}  // namespace
}  // namespace quillmoor::shell
