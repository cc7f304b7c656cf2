#include "platform/process_memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmoor::platform {
namespace {

// What the program adds to the allocator's tunables: its own after any the user
// set, nothing when the user chose huge pages or not already.
TEST(ProcessMemoryTest, HugePagesJoinTheTunablesTheUserSet) {
  struct Case {
    const char* given;
    std::optional<std::string> want;
  };
  for (const Case& c : {
           Case{nullptr, "glibc.malloc.hugetlb=1"},
           Case{"", "glibc.malloc.hugetlb=1"},
           Case{"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
           Case{"glibc.malloc.hugetlb=0", std::nullopt},
           Case{"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", std::nullopt},
       }) {
    EXPECT_EQ(tunables_with_huge_pages(c.given), c.want) << (c.given ? c.given : "(unset)");
  }
}

}  // namespace
}  // namespace quillmoor::platform
