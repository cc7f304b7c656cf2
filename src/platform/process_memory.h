// The process's memory as the operating system sees it.
#pragma once

namespace quillmoor::platform {

// Hands memory the allocator holds free back to the system, so that a large
// notebook's start-up (its text and parse, gone once loaded) does not stay resident.
void release_free_memory();

// Every thread allocates from one heap. A large answer (a big notebook's state)
// built on one worker and freed is then reused by the next, whichever worker it
// runs on, instead of each worker's heap keeping a copy's worth of memory.
// Called once at start, before any thread.
void share_one_heap();

}  // namespace quillmoor::platform
