// The process's memory as the operating system sees it.
#pragma once

namespace quillmoor::platform {

// Hands memory the allocator holds free back to the system, so that a large
// notebook's start-up (its text and parse, gone once loaded) does not stay resident.
void release_free_memory();

}  // namespace quillmoor::platform
