/*
 * Tunes the process's memory through glibc's allocator and the kernel. ask_for_large_pages
 * restarts the program once through /proc/self/exe with GLIBC_TUNABLES extended, and a marker
 * variable tells the restarted copy to put the environment back. The other calls are single
 * allocator settings.
 */
#include "platform/process_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::platform {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr std::string_view kLargePages = "glibc.malloc.hugetlb=1";
// Set for the started copy: the tunables as they stood before, empty for none.
constexpr const char* kAsked = "QUILLMOOR_LARGE_PAGES_ASKED";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer replaces malloc, so glibc's tunables would have no effect.
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

void restore_tunables(const std::string& before) {
  if (before.empty()) {
    // No tunables before the restart means the variable is removed, not left empty.
    unsetenv(kTunables);
  } else {
    setenv(kTunables, before.c_str(), 1);
  }
  unsetenv(kAsked);
}

// The program's arguments as it was started, argv[0] included.
std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  // Arguments are NUL-terminated; the NUL after the last one moves start to the end and stops the
  // loop.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return arguments;
}

}  // namespace

bool large_pages_on_request() {
  if (kOwnAllocator) return false;
  // "always [madvise] never": large pages only where memory asks for them.
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(mode, line) && line.find("[madvise]") != std::string::npos;
}

bool ask_for_large_pages(bool worth_it) {
  // Set only in the restarted copy: it restores the environment and reports true, whatever
  // `worth_it` says.
  if (const char* before = std::getenv(kAsked)) {
    restore_tunables(before);
    return true;
  }
  if (!worth_it) return false;
  const char* tunables = std::getenv(kTunables);
  std::string before = tunables != nullptr ? tunables : "";
  // A hugetlb setting already there, for or against, is left to stand.
  if (before.find("glibc.malloc.hugetlb") != std::string::npos) return false;
  if (!large_pages_on_request()) return false;
  std::vector<std::string> arguments = own_arguments();
  if (arguments.empty()) return false;

  std::string asked(kLargePages);
  // Tunables are colon-separated, so the user's own settings stay ahead of the added one.
  if (!before.empty()) asked = before + ":" + asked;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  setenv(kTunables, asked.c_str(), 1);
  setenv(kAsked, before.c_str(), 1);
  // The argv pointers point into `arguments`, which lives until the call. execv returns only on
  // failure, and then the environment is put back.
  execv("/proc/self/exe", argv.data());
  restore_tunables(before);
  return false;
}

// Pad 0 keeps nothing spare at the heap's top.
void release_free_memory() { malloc_trim(0); }

// Set before any thread starts, so no thread gets an arena of its own.
void share_one_heap() { mallopt(M_ARENA_MAX, 1); }

}  // namespace quillmoor::platform
