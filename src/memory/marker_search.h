// Finding where the first of a few short marker texts occurs in a large text.
// Each stretch of 16 or 32 bytes (as wide as the processor's vectors allow) is
// tested at once for two bytes of every marker, and only the places where both
// match are compared whole: far faster than one search per marker.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quillmoor::memory {

class MarkerSearch {
 public:
  enum class Width { kWidest, k32, k16, kOneByOne };

  // At most four markers, none empty.
  explicit MarkerSearch(std::span<const std::string_view> markers);

  // The first place at or after `from` where a marker starts, or npos. `width`
  // chooses the vectors (tests compare them); k32 falls back to k16 where the
  // processor lacks them.
  std::size_t find(std::string_view text, std::size_t from, Width width = Width::kWidest) const;

 private:
  struct Probe {
    std::string_view marker;
    std::size_t first;  // the two bytes tested
    std::size_t last;
  };
  static constexpr std::size_t kMostMarkers = 4;

#if defined(__x86_64__)
  std::size_t find_16(std::string_view text, std::size_t& at) const;
  std::size_t find_32(std::string_view text, std::size_t& at) const;
#endif

  std::vector<Probe> probes_;
  std::size_t reach_ = 0;
};

}  // namespace quillmoor::memory
