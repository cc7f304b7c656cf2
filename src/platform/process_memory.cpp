#include "platform/process_memory.h"

#include <malloc.h>

namespace quillmoor::platform {

void release_free_memory() { malloc_trim(0); }

void share_one_heap() { mallopt(M_ARENA_MAX, 1); }

}  // namespace quillmoor::platform
