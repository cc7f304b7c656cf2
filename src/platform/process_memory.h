// The process's memory as the operating system sees it.
#pragma once

namespace quillmoor::platform {

// When `worth_it` and the system gives large pages only to memory that asks
// for them, starts the program again (same arguments, same process) with its
// allocator asking for them. A large notebook's load and state touch tens of
// megabytes of fresh memory: in 2 MB pages that is a few dozen page faults
// instead of thousands. A new start costs tens of milliseconds of loading, so
// the caller says whether that is worth it. Nothing happens under a sanitizer's
// allocator, when the allocator was already told either way, or when the new
// start fails. The started copy takes back what was added to the environment,
// so nothing it starts later inherits it, and is told so by `true`. Called
// once, before any thread.
bool ask_for_large_pages(bool worth_it);

// Whether ask_for_large_pages can get them: the system gives large pages on
// request and the allocator is glibc's own.
bool large_pages_on_request();

// Hands memory the allocator holds free back to the system, so that a large
// notebook's start-up (its text and parse, gone once loaded) does not stay resident.
void release_free_memory();

// Every thread allocates from one heap. A large answer (a big notebook's state)
// built on one worker and freed is then reused by the next, whichever worker it
// runs on, instead of each worker's heap keeping a copy's worth of memory.
// Called once at start, before any thread.
void share_one_heap();

}  // namespace quillmoor::platform
