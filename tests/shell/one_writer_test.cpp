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

class OneWriterTest : public HostTest {};

TEST_F(OneWriterTest, ASecondProgramOnTheFolderRefusesAndChangesNothing) {
  ChildProcess first(headless_host_command(app_dir(), {"--unbound"}),
                     quillmoor::testing::SpawnOptions()
                         .in(Stream::pipe())
                         .out(Stream::pipe())
                         .err(Stream::append_to(root() / "first-errors.txt")));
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

}  // namespace
}  // namespace quillmoor::shell
