/*
 * MarkerSearch finds the earliest start of any of one to four non-empty markers in a text, from a
 * given offset on. The constructor picks two byte offsets per marker to test and keeps the largest
 * second offset in reach_. find then runs a 32- or 16-byte vector kernel over whole stretches; the
 * kernel leaves `at` where its stretches end, so a plain byte-by-byte loop finishes the tail.
 * Every candidate from either path is confirmed by a full comparison, so the vectors only decide
 * where to look.
 */
#include "memory/marker_search.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quillmoor::memory {

namespace {

// The bounds test comes before memcmp because a vector candidate near the end of the text can have
// fewer bytes left than the marker holds.
bool starts_here(std::string_view text, std::size_t at, std::string_view marker) {
  return at + marker.size() <= text.size() &&
         std::memcmp(text.data() + at, marker.data(), marker.size()) == 0;
}

}  // namespace

MarkerSearch::MarkerSearch(std::span<const std::string_view> markers) {
  // The kernels keep the splatted bytes in fixed arrays of kMostMarkers entries, so a larger count
  // is refused here.
  if (markers.empty() || markers.size() > kMostMarkers) {
    throw std::invalid_argument("MarkerSearch takes one to four markers");
  }
  for (std::string_view marker : markers) {
    if (marker.empty()) throw std::invalid_argument("MarkerSearch takes no empty marker");
    // Inner bytes of a quoted name are rarer in JSON than its quotes.
    const std::size_t first = marker.size() >= 3 ? 1 : 0;
    // Example: the 6-byte quoted marker "name" tests offsets 1 and 4, its n and e; a 2-byte marker
    // tests offsets 0 and 1, and a 1-byte marker tests offset 0 twice.
    const std::size_t last = marker.size() >= 3 ? marker.size() - 2 : marker.size() - 1;
    probes_.push_back({marker, first, last});
    // The kernels load a full vector at each tested offset past the stretch start, so they stop
    // before the text end falls within reach_ plus one vector width.
    reach_ = std::max(reach_, last);
  }
}

std::size_t MarkerSearch::find(std::string_view text, std::size_t from, Width width) const {
  std::size_t at = from;
#if defined(__x86_64__)
  // The CPU is asked once, at the first call, and the answer is kept for every later search.
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  std::size_t found = std::string_view::npos;
  // kWidest and k32 use 32-byte vectors only with AVX2; otherwise every width except kOneByOne
  // falls back to the 16-byte kernel.
  if ((width == Width::kWidest || width == Width::k32) && has_avx2) {
    found = find_32(text, at);
  } else if (width != Width::kOneByOne) {
    found = find_16(text, at);
  }
  // npos from a kernel means only that no marker starts within its whole stretches; `at` has moved
  // to their end, and the loop below searches the bytes that are left.
  if (found != std::string_view::npos) return found;
#else
  (void)width;
#endif
  // With kOneByOne, or off x86-64, this loop is the whole search from `from`; a marker that would
  // run past the end fails in starts_here instead of being read out of bounds.
  for (; at < text.size(); ++at) {
    for (const Probe& probe : probes_) {
      if (starts_here(text, at, probe.marker)) return at;
    }
  }
  return std::string_view::npos;
}

#if defined(__x86_64__)

// The two kernels differ only in their vector width; each returns the first
// marker place within the whole stretches from `at` on, or npos, and leaves `at`
// where those stretches end, for the bytes after them.
#define QUILLMOOR_MARKER_KERNEL(WIDTH, VEC, SET, LOAD, MASK, AND, EQ)                    \
  const char* data = text.data();                                                        \
  VEC first[kMostMarkers];                                                               \
  VEC last[kMostMarkers];                                                                \
  for (std::size_t k = 0; k < probes_.size(); ++k) {                                     \
    first[k] = SET(probes_[k].marker[probes_[k].first]);                                 \
    last[k] = SET(probes_[k].marker[probes_[k].last]);                                   \
  }                                                                                      \
  for (; at + WIDTH + reach_ <= text.size(); at += WIDTH) {                              \
    std::size_t best = std::string_view::npos;                                           \
    for (std::size_t k = 0; k < probes_.size(); ++k) {                                   \
      const Probe& probe = probes_[k];                                                   \
      const VEC a = LOAD(reinterpret_cast<const VEC*>(data + at + probe.first));         \
      const VEC b = LOAD(reinterpret_cast<const VEC*>(data + at + probe.last));          \
      unsigned mask = static_cast<unsigned>(MASK(AND(EQ(a, first[k]), EQ(b, last[k])))); \
      while (mask != 0) {                                                                \
        const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));    \
        mask &= mask - 1;                                                                \
        if (place >= best) break;                                                        \
        if (starts_here(text, place, probe.marker)) best = place;                        \
      }                                                                                  \
    }                                                                                    \
    if (best != std::string_view::npos) return best;                                     \
  }                                                                                      \
  return std::string_view::npos;

// With one probe at offsets 1 and 4, mask bit i says that text[at+i+1] and text[at+i+4] both
// match, so place at+i is only a candidate. __builtin_ctz takes the lowest bit first, so places
// rise, and a place at or past the best one an earlier probe found ends this probe's scan.
std::size_t MarkerSearch::find_16(std::string_view text, std::size_t& at) const {
  QUILLMOOR_MARKER_KERNEL(16, __m128i, _mm_set1_epi8, _mm_loadu_si128, _mm_movemask_epi8,
                          _mm_and_si128, _mm_cmpeq_epi8)
}

// The target attribute builds this function alone for AVX2, so the rest of the program needs no
// AVX2 flag; find calls it only after the CPU check.
__attribute__((target("avx2"))) std::size_t MarkerSearch::find_32(std::string_view text,
                                                                  std::size_t& at) const {
  QUILLMOOR_MARKER_KERNEL(32, __m256i, _mm256_set1_epi8, _mm256_loadu_si256, _mm256_movemask_epi8,
                          _mm256_and_si256, _mm256_cmpeq_epi8)
}

#undef QUILLMOOR_MARKER_KERNEL

#endif

}  // namespace quillmoor::memory
