/*
 * Reads a file in one-megabyte blocks and hands the caller each complete line that contains any
 * marker, found with MarkerSearch instead of splitting every line. The unfinished tail of a block
 * moves to the front of the buffer and is completed by the next read. A tail longer than
 * kLongestScannedLine is dropped together with the rest of its line. The stop check and the byte
 * count through the hooks happen once per block.
 */
#include "memory/line_scan.h"

#include "memory/marker_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/unique_fd.h"

namespace quillmoor::memory {

namespace {

constexpr std::size_t kBlock = 1 << 20;

// Reads up to `size` bytes; -1 on a read failure, 0 at the end.
ssize_t read_some(int fd, char* into, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, into, size);
    // Retries only when a signal interrupted the read; any other failure comes back as -1.
    if (got >= 0 || errno != EINTR) return got;
  }
}

// The place of the last line feed before `end`, or npos.
std::size_t last_feed_before(std::string_view text, std::size_t end) {
  // Searches only the first `end` bytes of `text`.
  const void* hit = ::memrchr(text.data(), '\n', end);
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

std::string_view without_line_end(std::string_view line) {
  // Strips the carriage return of a CRLF ending.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Hands over the marked lines among the complete lines of `region`, which ends
// just before a line feed or at the end of the file.
void marked_lines_in(std::string_view region, const MarkerSearch& search,
                     const std::function<void(std::string_view)>& line) {
  std::size_t pos = 0;
  while (pos < region.size()) {
    // Searching for a marker and then widening to its line skips unmarked lines without looking at
    // them. Resuming after the line end means a line with two markers is handed over only once.
    const std::size_t hit = search.find(region, pos);
    if (hit == std::string_view::npos) return;
    const std::size_t feed_before = last_feed_before(region, hit);
    const std::size_t start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
    std::size_t end = region.find('\n', hit);
    if (end == std::string_view::npos) end = region.size();
    line(without_line_end(region.substr(start, end - start)));
    pos = end + 1;
  }
}

}  // namespace

ScanOutcome scan_marked_lines(const fs::path& file, std::span<const std::string_view> markers,
                              const std::function<void(std::string_view line)>& line,
                              const ScanHooks& hooks) {
  const core::UniqueFd handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!handle.valid()) return ScanOutcome::kUnreadable;
  const MarkerSearch search(markers);
  // The buffer holds the unfinished line carried over, then the next block.
  // Left uninitialised: every byte used is read into it first.
  std::size_t capacity = kBlock * 2;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t carried = 0;
  bool passing_over_long_line = false;
  for (;;) {
    if (hooks.stop.stop_requested()) return ScanOutcome::kStopped;
    // The buffer grows only when the carried tail leaves less than a block free. The tail is at
    // most kLongestScannedLine, so growth is bounded.
    if (capacity < carried + kBlock) {
      capacity = carried + kBlock;
      std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(capacity);
      std::memcpy(larger.get(), buffer.get(), carried);
      buffer = std::move(larger);
    }
    const ssize_t got = read_some(handle.get(), buffer.get() + carried, kBlock);
    if (got < 0) return ScanOutcome::kUnreadable;
    if (hooks.on_bytes && got > 0) hooks.on_bytes(static_cast<std::uint64_t>(got));
    std::string_view data(buffer.get(), carried + static_cast<std::size_t>(got));

    // Everything up to the next line feed belongs to the dropped line. When this block has no line
    // feed, the whole block is discarded too.
    if (passing_over_long_line) {
      const std::size_t feed = data.find('\n');
      if (feed == std::string_view::npos) {
        carried = 0;
        if (got == 0) return ScanOutcome::kRead;
        continue;
      }
      passing_over_long_line = false;
      data.remove_prefix(feed + 1);
    }

    // At the end, the data left is a last line without a line feed; it is still handed over if it
    // is marked.
    if (got == 0) {
      if (!data.empty()) marked_lines_in(data, search, line);
      return ScanOutcome::kRead;
    }
    const std::size_t last_feed = last_feed_before(data, data.size());
    // The line feed itself stays out of the region, as marked_lines_in expects.
    const std::size_t complete = last_feed == std::string_view::npos ? 0 : last_feed;
    if (last_feed != std::string_view::npos)
      marked_lines_in(data.substr(0, complete), search, line);
    const std::string_view rest =
        last_feed == std::string_view::npos ? data : data.substr(last_feed + 1);
    // A dropped line is never handed over, even if marked, and the buffer shrinks back to its
    // first size.
    if (rest.size() > kLongestScannedLine) {
      passing_over_long_line = true;
      carried = 0;
      capacity = kBlock * 2;
      buffer = std::make_unique_for_overwrite<char[]>(capacity);
      continue;
    }
    std::memmove(buffer.get(), rest.data(), rest.size());
    carried = rest.size();
  }
}

}  // namespace quillmoor::memory
