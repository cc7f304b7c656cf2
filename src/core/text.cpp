/*
 * Unicode helpers for UTF-8 strings built on ICU: stepping through code points, counting and
 * cutting by code point, lowercasing, white-space tests, trimming and collapsing blanks, escaping
 * control characters, and validating or repairing UTF-8. next_code_point is the common stepper. It
 * moves past one code point or one ill-formed sequence, so every loop makes progress and keeps
 * broken bytes as content. Lowercasing and repair round-trip through UTF-16, which ICU's string
 * functions work on, and to_utf16 and to_utf8 substitute U+FFFD for ill-formed input.
 */
#include "core/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace quillmoor::core {

namespace {

// ICU's UTF-8 macros index unsigned bytes, hence the reinterpretation.
const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The code point at `i`, advancing `i` past it; negative for an ill-formed sequence
// (which then counts as one unit, so broken text still makes progress).
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  const std::uint8_t* s = bytes_of(text);
  const std::size_t length = text.size();
  UChar32 c;
  U8_NEXT(s, i, length, c);
  return c;
}

}  // namespace

// Expects at to be below text.size(). Unlike next_code_point, an ill-formed sequence comes back as
// U+FFFD instead of a negative value, so the result is always a valid char32_t, and at still moves
// past the sequence.
char32_t code_point_at(std::string_view text, std::size_t& at) {
  UChar32 c;
  U8_NEXT_OR_FFFD(bytes_of(text), at, text.size(), c);
  return static_cast<char32_t>(c);
}

namespace {

std::u16string to_utf16(std::string_view text) {
  // ICU takes int32_t lengths, so longer text is refused before the cast.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
  const auto length = static_cast<int32_t>(text.size());
  std::u16string out(text.size(), u'\0');  // UTF-16 never needs more units than UTF-8 bytes
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Ill-formed UTF-8 is replaced by U+FFFD rather than failing; written is the count of UTF-16
  // units actually produced.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &written, text.data(), length, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string to_utf8(std::u16string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  std::string out(text.size() * 3, '\0');  // at most 3 bytes per UTF-16 unit
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Lone surrogates become U+FFFD; a surrogate pair takes two units and four bytes, within the
  // three-per-unit bound.
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written,
                     reinterpret_cast<const UChar*>(text.data()), length, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::size_t cp_length(std::string_view text) {
  std::size_t count = 0;
  // count rises once per step, so each ill-formed sequence counts as one code point; "aé" (three
  // bytes) gives 2.
  for (std::size_t i = 0; i < text.size(); ++count) next_code_point(text, i);
  return count;
}

std::string cp_cut(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  // Stops after limit code points and never splits a sequence: cutting "héllo" to 2 keeps "hé",
  // three bytes. A limit of 0 gives "", and a limit past the end keeps the whole text.
  for (std::size_t n = 0; n < limit && i < text.size(); ++n) next_code_point(text, i);
  return std::string(text.substr(0, i));
}

std::string unicode_lower(std::string_view text) {
  if (text.empty()) return {};
  const std::u16string source = to_utf16(text);
  const auto source_length = static_cast<int32_t>(source.size());
  const auto* src = reinterpret_cast<const UChar*>(source.data());

  // Full mapping can lengthen the text ("İ" becomes two code points), so size
  // the result by a first pass when the guess is too small.
  std::u16string lowered(source.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed =
      u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                   src, source_length, "", &status);
  // On overflow, needed holds the full length, so the second pass sizes the buffer exactly; either
  // way, needed is what the final resize trims to.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lowered.assign(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    needed = u_strToLower(reinterpret_cast<UChar*>(lowered.data()), needed, src, source_length, "",
                          &status);
  }
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  lowered.resize(static_cast<std::size_t>(needed));
  return to_utf8(lowered);
}

// Space separators such as U+00A0 count, and so do the bidi classes white space, paragraph
// separator and segment separator. These classes bring in tab, line feed, carriage return and form
// feed, which are not space separators.
bool is_unicode_space(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_charType(c) == U_SPACE_SEPARATOR) return true;
  switch (u_charDirection(c)) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
      return true;
    default:
      return false;
  }
}

std::string trim_unicode(std::string_view text) {
  // One forward pass: the kept range runs from the first to the end of the last
  // non-space code point. Ill-formed bytes are kept as content.
  std::size_t first = text.size();
  std::size_t last_end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const UChar32 c = next_code_point(text, i);
    if (c >= 0 && is_unicode_space(static_cast<char32_t>(c))) continue;
    if (first == text.size()) first = start;
    last_end = i;
  }
  // With no non-space code point, first stays at text.size() and last_end at 0, so all-blank or
  // empty text gives an empty result.
  if (first >= last_end) return {};
  return std::string(text.substr(first, last_end - first));
}

// Each run of white space becomes one ' ', emitted only before later content and only once out is
// non-empty, so leading and trailing runs vanish: " a\t\n b " gives "a b".
std::string single_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const UChar32 c = next_code_point(text, i);
    if (c >= 0 && is_unicode_space(static_cast<char32_t>(c))) {
      pending = true;
      continue;
    }
    if (pending && !out.empty()) out += ' ';
    pending = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const UChar32 c = next_code_point(text, i);
    // Escapes C0 and C1 controls, DEL included, plus U+2028 and U+2029; ill-formed bytes have a
    // negative c and are copied raw.
    const bool control = (c >= 0 && c < 0x20) || (c >= 0x7F && c < 0xA0);
    if (!control && c != 0x2028 && c != 0x2029) {
      out.append(text.substr(start, i - start));
      continue;
    }
    char escape[8];
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x80) {
          std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
        } else {
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        }
        out += escape;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Stops at the first ill-formed sequence; empty input counts as valid.
    if (next_code_point(bytes, i) < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  // Valid input is copied unchanged, skipping the two conversions.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  // Through UTF-16 with ICU's substitution, which replaces maximal ill-formed subparts.
  return to_utf8(to_utf16(bytes));
}

}  // namespace quillmoor::core
