// Starting again with large pages: what the started copy leaves in the
// environment for the programs it starts. (The restart itself is seen from
// outside, in the headless host's tests.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/process_memory.h"

namespace quillmoor::platform {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(LargePages, TheStartedCopyPutsTheEnvironmentBack) {
  struct Case {
    const char* before;  // as the copy was told
    std::optional<std::string> tunables;
  };
  for (const Case& c :
       {Case{"", std::nullopt}, Case{"glibc.malloc.check=0", "glibc.malloc.check=0"}}) {
    setenv("GLIBC_TUNABLES", (std::string(c.before) + ":glibc.malloc.hugetlb=1").c_str(), 1);
    setenv("QUILLMOOR_LARGE_PAGES_ASKED", c.before, 1);
    EXPECT_TRUE(ask_for_large_pages(true)) << c.before;
    EXPECT_EQ(variable("GLIBC_TUNABLES"), c.tunables) << c.before;
    EXPECT_EQ(variable("QUILLMOOR_LARGE_PAGES_ASKED"), std::nullopt) << c.before;
  }
  // Not a copy, and told either way already or not worth it: nothing changes.
  setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
  EXPECT_FALSE(ask_for_large_pages(true));
  EXPECT_FALSE(ask_for_large_pages(false));
  EXPECT_EQ(variable("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=0");
  unsetenv("GLIBC_TUNABLES");
}

}  // namespace
}  // namespace quillmoor::platform
