#include "platform/process_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quillmoor::platform {

void release_free_memory() { malloc_trim(0); }

std::optional<std::string> tunables_with_huge_pages(const char* current) {
  const std::string before = current != nullptr ? current : "";
  if (before.find("glibc.malloc.hugetlb=") != std::string::npos) return std::nullopt;
  return (before.empty() ? before : before + ":") + "glibc.malloc.hugetlb=1";
}

void start_with_huge_pages(char** argv) {
  constexpr const char* kVariable = "GLIBC_TUNABLES";
  const char* current = std::getenv(kVariable);
  const std::optional<std::string> tunables = tunables_with_huge_pages(current);
  if (!tunables) return;
  const std::optional<std::string> before =
      current != nullptr ? std::optional<std::string>(current) : std::nullopt;
  if (::setenv(kVariable, tunables->c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  if (before) {
    ::setenv(kVariable, before->c_str(), 1);
  } else {
    ::unsetenv(kVariable);
  }
}

}  // namespace quillmoor::platform
