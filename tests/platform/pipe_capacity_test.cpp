// A pipe's buffer grows as far as the system lets an ordinary user; other
// descriptors are left as they are.
#include "platform/pipe_capacity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/test_support.h"

namespace quillmoor::platform {
namespace {

TEST(PipeCapacity, GrowsToTheAskedSizeOrTheSystemLimit) {
  std::size_t limit = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> limit;
  ASSERT_GT(limit, 0u);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int before = fcntl(ends[1], F_GETPIPE_SZ);
  widen_pipe(ends[1], std::size_t{1} << 20);
  const int after = fcntl(ends[1], F_GETPIPE_SZ);
  EXPECT_EQ(static_cast<std::size_t>(after),
            std::max<std::size_t>(before, std::min(limit, std::size_t{1} << 20)));
  close(ends[0]);
  close(ends[1]);

  quillmoor::testing::TempDir tmp;
  const int file = open((tmp.path() / "f").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(file, 0);
  widen_pipe(file, std::size_t{1} << 20);
  EXPECT_EQ(write(file, "x", 1), 1);  // still an ordinary, working descriptor
  close(file);
}

}  // namespace
}  // namespace quillmoor::platform
