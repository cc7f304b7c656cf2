#include "tools/caseless_line_search.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ascii.h"
#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmoor::tools {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string utf8_of(char32_t cp) {
  char bytes[U8_MAX_LENGTH];
  std::size_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(cp));
  return std::string(bytes, length);
}

// Where lower-cased text comes from. Only cased code points change, and for any one
// of them lower-casing it alone or at the end of a word (where a capital sigma turns
// final) covers every case of the root locale.
struct LowerCaseSources {
  // Each code point another one lower-cases to, with every such other one.
  std::unordered_map<char32_t, std::vector<char32_t>> single;
  // The results longer than one code point ("İ" makes "i" and U+0307).
  std::vector<std::u32string> longer;
};

const LowerCaseSources& lower_case_sources() {
  static const LowerCaseSources sources = [] {
    LowerCaseSources found;
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUSetPointer cased(uset_openEmpty());
    uset_applyIntPropertyValue(cased.getAlias(), UCHAR_CASED, 1, &status);
    const std::string capital = utf8_of(0x0391);
    const std::size_t capital_lowered = utf8_of(0x03B1).size();
    for (int32_t item = 0; U_SUCCESS(status) && item < uset_getItemCount(cased.getAlias());
         ++item) {
      UChar32 first = 0;
      UChar32 last = -1;
      uset_getItem(cased.getAlias(), item, &first, &last, nullptr, 0, &status);
      for (UChar32 cp = first; cp <= last; ++cp) {
        const std::string source = utf8_of(static_cast<char32_t>(cp));
        for (const std::string& lowered :
             {core::unicode_lower(source),
              core::unicode_lower(capital + source).substr(capital_lowered)}) {
          std::u32string made;
          for (std::size_t at = 0; at < lowered.size();) made += core::code_point_at(lowered, at);
          if (made.size() > 1) {
            found.longer.push_back(made);
          } else if (made.size() == 1 && made[0] != static_cast<char32_t>(cp)) {
            found.single[made[0]].push_back(static_cast<char32_t>(cp));
          }
        }
      }
    }
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return found;
  }();
  return sources;
}

// How the needle's code point `cp`, followed there by `next` (0 at its end), shows
// in any text whose lower case holds it there: as `bytes` equal to its own but for
// the bits of `mask` ("Ä" and "ä" differ in one bit). False when it can come from
// text of another length ("K", the Kelvin sign, lower-cases to "k"), or from
// ill-formed bytes (U+FFFD).
bool raw_form(char32_t cp, char32_t next, std::string& bytes, std::string& mask) {
  if (cp == 0xFFFD) return false;
  const LowerCaseSources& sources = lower_case_sources();
  for (const std::u32string& made : sources.longer) {
    for (std::size_t at = made.find(cp); at != std::u32string::npos; at = made.find(cp, at + 1)) {
      // Followed by anything but the rest of `made`, it did not come from it.
      if (at + 1 == made.size() || next == 0 || next == made[at + 1]) return false;
    }
  }
  bytes = utf8_of(cp);
  mask.assign(bytes.size(), '\0');
  const auto found = sources.single.find(cp);
  if (found == sources.single.end()) return true;
  for (const char32_t source : found->second) {
    const std::string other = utf8_of(source);
    if (other.size() != bytes.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      mask[i] |= static_cast<char>(other[i] ^ bytes[i]);
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] |= mask[i];
  return true;
}

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The first line end at or after `from`, or the end of the text.
std::size_t line_end_from(std::string_view text, std::size_t from) {
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i ret = _mm_set1_epi8('\r');
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, feed), _mm_cmpeq_epi8(bytes, ret))));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (at < text.size() && !is_line_end(text[at])) ++at;
  return at;
}

// The number of line ends in [from, to), where `to` starts a line: each LF, and each
// CR not followed by an LF.
std::size_t line_ends_between(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i ret = _mm_set1_epi8('\r');
  const char* data = text.data();
  // A block also looks at the byte after it, for a CR's LF.
  for (; at + 16 <= to && at + 16 < text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
    auto returns = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, ret)));
    if (returns != 0) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
      returns &= ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, feed)));
    }
    count += static_cast<std::size_t>(__builtin_popcount(feeds) + __builtin_popcount(returns));
  }
#endif
  for (; at < to; ++at) {
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))
      ++count;
  }
  return count;
}

}  // namespace

CaselessLineSearch::CaselessLineSearch(std::string needle) : needle_(std::move(needle)) {
  needle_ascii_ = is_ascii(needle_);
  in_no_line_ = needle_.find_first_of("\r\n") != std::string::npos;

  // The longest run of code points whose raw form is known.
  std::string run;
  std::string run_mask;
  for (std::size_t at = 0; at < needle_.size();) {
    const char32_t cp = core::code_point_at(needle_, at);
    std::size_t after = at;
    const char32_t next = at < needle_.size() ? core::code_point_at(needle_, after) : 0;
    std::string bytes;
    std::string mask;
    if (!raw_form(cp, next, bytes, mask)) {
      run.clear();
      run_mask.clear();
      continue;
    }
    run += bytes;
    run_mask += mask;
    if (run.size() > piece_.size()) {
      piece_ = run;
      fold_ = run_mask;
    }
  }

  // Tested first at every place: the piece's last byte, and its first one that is
  // neither a UTF-8 lead byte nor a blank, which are common in any text.
  if (piece_.size() > 1) {
    probe_last_ = piece_.size() - 1;
    for (std::size_t i = 0; i + 1 < piece_.size(); ++i) {
      const auto byte = static_cast<unsigned char>(piece_[i]);
      if (byte < 0xC0 && byte != ' ') {
        probe_first_ = i;
        break;
      }
    }
  }
}

bool CaselessLineSearch::holds(std::string_view line, std::string& lowered) const {
  if (is_ascii(line)) {
    // ASCII lower-cases to ASCII, letter by letter.
    if (!needle_ascii_) return false;
    core::ascii_lower_into(line, lowered);
  } else {
    lowered = core::unicode_lower(line);
  }
  return lowered.find(needle_) != std::string::npos;
}

bool CaselessLineSearch::piece_at(std::string_view text, std::size_t at) const {
  for (std::size_t i = 0; i < piece_.size(); ++i) {
    if (static_cast<unsigned char>(text[at + i] | fold_[i]) !=
        static_cast<unsigned char>(piece_[i]))
      return false;
  }
  return true;
}

std::size_t CaselessLineSearch::find_piece(std::string_view text, std::size_t from) const {
  if (text.size() < piece_.size()) return kNone;
  // The last place the piece can start.
  const std::size_t last_start = text.size() - piece_.size();
  std::size_t at = from;
#if defined(__SSE2__)
  const char* data = text.data();
  const __m128i first = _mm_set1_epi8(piece_[probe_first_]);
  const __m128i first_fold = _mm_set1_epi8(fold_[probe_first_]);
  const __m128i last = _mm_set1_epi8(piece_[probe_last_]);
  const __m128i last_fold = _mm_set1_epi8(fold_[probe_last_]);
  // Each block tests the 16 places from `at` on, all of them whole in the text.
  for (; at + 15 <= last_start; at += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + probe_first_));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + probe_last_));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_fold), first),
                                        _mm_cmpeq_epi8(_mm_or_si128(b, last_fold), last))));
    while (mask != 0) {
      const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (piece_at(text, place)) return place;
      mask &= mask - 1;
    }
  }
#endif
  for (; at <= last_start; ++at) {
    if (piece_at(text, at)) return at;
  }
  return kNone;
}

void CaselessLineSearch::find(std::string_view text, const Found& found) const {
  if (in_no_line_) return;
  std::string lowered;         // each line checked, in lower case
  std::size_t line_begin = 0;  // the first line not yet looked at
  std::size_t number = 1;      // and its number
  while (line_begin < text.size()) {
    std::size_t begin = line_begin;
    std::size_t end;
    if (piece_.empty()) {
      end = line_end_from(text, begin);
    } else {
      const std::size_t hit = find_piece(text, begin);
      if (hit == kNone) return;
      begin = hit;
      while (begin > line_begin && !is_line_end(text[begin - 1])) --begin;
      number += line_ends_between(text, line_begin, begin);
      end = line_end_from(text, hit);
    }
    const std::string_view line = text.substr(begin, end - begin);
    if (holds(line, lowered) && !found(number, line)) return;
    if (end == text.size()) return;
    line_begin =
        end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    ++number;
  }
}

}  // namespace quillmoor::tools
