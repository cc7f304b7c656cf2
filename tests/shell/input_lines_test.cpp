#include "shell/input_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quillmoor::shell {
namespace {

// Every line of `input` read with blocks of `block` bytes. A file hands out
// whole blocks, so each line end falls where the block size puts it.
std::vector<std::string> lines_of(const std::string& input, std::size_t block) {
  quillmoor::testing::TempDir dir;
  const auto file = dir.path() / "in.jsonl";
  quillmoor::testing::write_text(file, input);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  InputLines lines(fd, block);
  std::vector<std::string> out;
  while (auto line = lines.next()) out.emplace_back(*line);
  EXPECT_FALSE(lines.next());  // the end stays the end
  ::close(fd);
  return out;
}

TEST(InputLines, SplitsAtEachLineEndWhereverTheBlocksEnd) {
  const std::string large(70000, 'x');  // past a block of any size below
  const struct {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},  // the last line needs no line end
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"{\"id\": 1}\r\n{\"id\": 2}\r\n", {"{\"id\": 1}\r", "{\"id\": 2}\r"}},
      {"周报\n计划", {"周报", "计划"}},  // a character may be cut by a block, never a line
      {"1\n" + large + "\n2\n" + large, {"1", large, "2", large}},
  };
  for (std::size_t block : {1, 2, 3, 7, 4096, 65536}) {
    for (const auto& c : cases) {
      EXPECT_EQ(lines_of(c.input, block), c.lines)
          << "block " << block << ", input of " << c.input.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace quillmoor::shell
