// libsodium is started once per process before any of its functions is used.
#pragma once

namespace quillmoor::core {

// Starts libsodium (once, safely from any thread); throws when it cannot start.
void ensure_sodium();

}  // namespace quillmoor::core
