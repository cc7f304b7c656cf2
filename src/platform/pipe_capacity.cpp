#include "platform/pipe_capacity.h"

#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <fstream>

namespace quillmoor::platform {

void widen_pipe(int fd, std::size_t bytes) {
  std::size_t allowed = bytes;
  if (std::ifstream limit("/proc/sys/fs/pipe-max-size"); limit >> allowed) {
    allowed = std::min(allowed, bytes);
  }
  if (allowed > static_cast<std::size_t>(INT_MAX)) allowed = INT_MAX;
  // Fails harmlessly on anything but a pipe, or when the user's pipes are at their limit.
  (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(allowed));
}

}  // namespace quillmoor::platform
