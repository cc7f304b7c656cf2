// How much a pipe holds before its writer waits.
#pragma once

#include <cstddef>

namespace quillmoor::platform {

// Grows the buffer of the pipe `fd` writes to, up to what the system lets an
// ordinary user have; nothing changes when `fd` is not a pipe. A large answer
// then crosses in a few big steps rather than hundreds of 64 KB ones, each a
// wait for the reader.
void widen_pipe(int fd, std::size_t bytes);

}  // namespace quillmoor::platform
