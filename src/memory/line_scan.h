// Reading a large log line by line without holding it: only the lines that hold
// one of a few marker texts are handed over, and a line is found from its marker
// rather than by splitting every line, so most of a log is passed over quickly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string_view>

namespace quillmoor::memory {

namespace fs = std::filesystem;

// A line longer than this is passed over whole; it could only be a message far
// beyond what a memory keeps, and holding it would cost its full size.
inline constexpr std::size_t kLongestScannedLine = 8 * 1024 * 1024;

struct ScanHooks {
  // Told the bytes of each block as it is read.
  std::function<void(std::uint64_t bytes)> on_bytes;
  // When stop is requested, the scan ends after the current block.
  std::stop_token stop;
};

enum class ScanOutcome { kRead, kUnreadable, kStopped };

// Calls `line` with every line of the file (without its line end, which is LF,
// or CR LF) that contains one of `markers`, in file order.
ScanOutcome scan_marked_lines(const fs::path& file, std::span<const std::string_view> markers,
                              const std::function<void(std::string_view line)>& line,
                              const ScanHooks& hooks = {});

}  // namespace quillmoor::memory
