// The process's memory as the operating system sees it.
#pragma once

#include <optional>
#include <string>

namespace quillmoor::platform {

// Hands memory the allocator holds free back to the system, so that a large
// notebook's start-up (its text and parse, gone once loaded) does not stay resident.
void release_free_memory();

// A large notebook is read, normalised and written through tens of megabytes of
// fresh memory, where every small page costs the system a fault; glibc's allocator
// asks for huge pages instead when its tunable says so, which it reads only as a
// process starts. So the program starts itself once more, in the same process,
// with the tunable added to GLIBC_TUNABLES, unless that names it already (set it to
// glibc.malloc.hugetlb=0 to keep small pages). Returns when the program goes on as
// it is: the tunable was there, or starting again failed.
void start_with_huge_pages(char** argv);
// The GLIBC_TUNABLES that start_with_huge_pages starts again with, given the one it
// found (null when unset); nothing when that names the tunable already.
std::optional<std::string> tunables_with_huge_pages(const char* current);

}  // namespace quillmoor::platform
