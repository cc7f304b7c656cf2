#include "platform/process_memory.h"

#include <malloc.h>

namespace quillmoor::platform {

void release_free_memory() { malloc_trim(0); }

}  // namespace quillmoor::platform
