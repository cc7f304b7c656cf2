// The line search against the rule it stands for: mend the text, split it into
// lines, lower-case each and look for the needle in it.
#include "tools/caseless_line_search.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"

namespace quillmoor::tools {
namespace {

using Lines = std::vector<std::pair<std::size_t, std::string>>;

Lines plainly(std::string_view raw, const std::string& needle) {
  const std::string text = core::utf8_lossy(raw);
  Lines out;
  std::size_t number = 1;
  for (std::size_t begin = 0; begin < text.size(); ++number) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    if (core::unicode_lower(line).find(needle) != std::string::npos) out.emplace_back(number, line);
    begin = end;
    if (begin < text.size()) begin += text.compare(begin, 2, "\r\n") == 0 ? 2 : 1;
  }
  return out;
}

Lines searched(std::string_view text, const std::string& needle, std::size_t most = SIZE_MAX) {
  Lines out;
  CaselessLineSearch(needle).find(text, [&](std::size_t number, std::string_view line) {
    out.emplace_back(number, core::utf8_lossy(line));
    return out.size() < most;
  });
  return out;
}

std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Texts of letters whose lower case is not what it seems (Kelvin sign, dotted
// capital I, final sigma, capital sharp s), CJK, broken UTF-8 and every kind of
// line end, long enough to span several 16-byte blocks.
std::string random_text(std::mt19937& random) {
  static const std::array<std::string_view, 30> pieces = {
      "a",      "A",      "k",      "K",        "\u212A", "i",      "I",      "\u0130",
      "\u0307", "n",      "N",      "\u03A3",   "\u03C3", "\u03C2", "\u00DF", "\u1E9E",
      "\u00C4", "\u00E4", "\u4E2D", "\u6587",   " ",      "\t",     "\r",     "\n",
      "\r\n",   "\xC3",   "\xFF",   "\xE4\xB8", "ab",     "\u01C5"};
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 90);
  std::string text;
  for (int i = length(random); i > 0; --i) text += pieces[piece(random)];
  return text;
}

// A needle from the text's own lower case, so that most needles are found.
std::string random_needle(std::mt19937& random, const std::string& text) {
  const std::string lower = core::unicode_lower(core::utf8_lossy(text));
  if (lower.empty()) return "a";
  std::uniform_int_distribution<std::size_t> start(0, lower.size() - 1);
  std::uniform_int_distribution<std::size_t> length(1, 6);
  std::string needle =
      core::unicode_lower(core::utf8_lossy(lower.substr(start(random), length(random))));
  return needle.empty() ? "a" : needle;
}

TEST(CaselessLineSearch, FindsWhatLowerCasingEveryLineFinds) {
  std::mt19937 random(5);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text(random);
    const std::string needle = random_needle(random, text);
    ASSERT_EQ(searched(text, needle), plainly(text, needle))
        << "text: " << core::escape_controls(core::utf8_lossy(text))
        << "\nneedle: " << core::escape_controls(needle);
  }
}

TEST(CaselessLineSearch, LineEndsNumbersAndTheEdgesOfTheText) {
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"needle", {{1, "needle"}}},
      {"x\nNEEDLE", {{2, "NEEDLE"}}},
      {"a\r\nb\rc\nneedle\r\n", {{4, "needle"}}},
      {"\r\r\n\n\rneedle\r", {{5, "needle"}}},
      {"one needle\rtwo\rthree Needle", {{1, "one needle"}, {3, "three Needle"}}},
      {"needle needle\nneedle", {{1, "needle needle"}, {2, "needle"}}},
      {"nee\ndle\nneed\r\nle", {}},
      {"中needle文\n\xFFneedle\xC3", {{1, "中needle文"}, {2, "\uFFFDneedle\uFFFD"}}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(searched(text, "needle"), want) << core::escape_controls(text);
  }
  // A needle with a line end is in no line.
  EXPECT_EQ(searched("a\nb", "a\nb"), Lines{});
  // The search ends when told to.
  EXPECT_EQ(searched("needle\nneedle\nneedle", "needle", 2), (Lines{{1, "needle"}, {2, "needle"}}));
}

// How long a piece of the needle is looked for in the raw bytes: bytes that other
// text lower-cases to as well cut it.
TEST(CaselessLineSearch, LooksFirstForTheLongestPartWithAKnownRawForm) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"rareneedle", 10},
      {"版权声明", 12},
      {"ärger", 6},
      {"привет", 12},
      // "K" (Kelvin sign) lower-cases to "k", "İ" to "i" and U+0307, "ẞ" to "ß".
      {"link", 3},
      {"kiwi", 2},
      {"i\u0307x", 1},
      {"\u00DF", 0},
      {"k", 0},
      // U+FFFD also stands for ill-formed bytes.
      {"a\uFFFDbc", 2},
  };
  for (const auto& [needle, length] : cases) {
    EXPECT_EQ(CaselessLineSearch(needle).piece().size(), length) << needle;
  }
}

// Lower-casing goes code point by code point, so whatever any code point lower-cases
// to must be found in it: checked for every code point, alone and after a capital
// letter (where a capital sigma turns final).
TEST(CaselessLineSearch, FindsWhatEveryCodePointLowerCasesTo) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    for (const std::string& text : {utf8(cp), "\u0391" + utf8(cp)}) {
      const std::string lowered = core::unicode_lower(text);
      for (std::size_t at = text.size() > utf8(cp).size() ? utf8(0x03B1).size() : 0;
           at < lowered.size();) {
        const std::size_t begin = at;
        if (core::code_point_at(lowered, at) == cp) continue;
        const std::string needle = lowered.substr(begin, at - begin);
        ASSERT_EQ(searched(text, needle).size(), 1u)
            << "U+" << std::hex << static_cast<unsigned>(cp) << " makes "
            << core::escape_controls(needle);
      }
    }
  }
}

}  // namespace
}  // namespace quillmoor::tools
