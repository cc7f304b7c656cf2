#include "core/text.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quillmoor::core {
namespace {

struct LengthCase {
  std::string_view text;
  std::size_t code_points;
};

TEST(TextTest, CpLengthCountsCodePointsNotBytes) {
  const LengthCase cases[] = {
      {"", 0},    {"abc", 3},   {"中文字", 3},   {"😀", 1},
      {"a😀b", 3}, {"héllo", 5}, {"👍🏽", 2},  // emoji with a skin-tone modifier: two code
                                                  // points
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp_length(c.text), c.code_points) << c.text;
  }
}

struct CutCase {
  std::string_view text;
  std::size_t limit;
  std::string_view expected;
};

TEST(TextTest, CpCutKeepsWholeCodePoints) {
  const CutCase cases[] = {
      {"中文字", 2, "中文"}, {"a😀b", 2, "a😀"},      {"😀😀😀", 1, "😀"}, {"😀😀", 0, ""},
      {"abc", 10, "abc"},    {"中a文", 3, "中a文"}, {"", 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp_cut(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
  }
}

struct LowerCase {
  std::string_view text;
  std::string_view expected;
};

TEST(TextTest, UnicodeLowerUsesFullContextualMapping) {
  const LowerCase cases[] = {
      {"OpenAI", "openai"},         {"ΣΑΣ", "σας"},    // final sigma at the end of a word
      {"ΟΔΟΣ ΣΟΣ", "οδος σος"},     {"İ", "i\u0307"},  // dotted capital I: i + combining dot above
      {"ÄÖÜ Straße", "äöü straße"}, {"ＡＢＣ", "ａｂｃ"},  // full-width letters
      {"中文 123", "中文 123"},     {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_lower(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(cp_length(unicode_lower("İ")), 2u);
}

TEST(TextTest, UnicodeLowerGrowsBeyondInputLength) {
  // Each "İ" becomes three bytes from two; a long run must not be truncated.
  std::string text;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    text += "İ";
    expected += "i\u0307";
  }
  EXPECT_EQ(unicode_lower(text), expected);
}

TEST(TextTest, IsUnicodeSpaceClassifiesSeparators) {
  const char32_t spaces[] = {U' ',      U'\t',     U'\n',     U'\r',     U'\v',     U'\f',
                             U'\u00A0', U'\u3000', U'\u2003', U'\u2028', U'\u2029', U'\u0085'};
  for (char32_t cp : spaces) {
    EXPECT_TRUE(is_unicode_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  const char32_t others[] = {U'a', U'0', U'中', U'\u200B', U'\uFEFF', U'_', U'\u0000'};
  for (char32_t cp : others) {
    EXPECT_FALSE(is_unicode_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(TextTest, TrimUnicodeRemovesBlanksAtBothEndsOnly) {
  const LowerCase cases[] = {
      {"\u3000 中文 \u3000", "中文"},
      {"\t\nabc\r\n", "abc"},
      {"\u00A0x\u00A0", "x"},
      {"  a  b  ", "a  b"},
      {"a\u3000b", "a\u3000b"},
      {" \t\u3000\n\u00A0", ""},
      {"", ""},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {" 😀 ", "😀"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode(c.text), c.expected) << c.text;
  }
}

TEST(TextTest, SingleBlanksFoldEveryRunOfWhiteSpace) {
  for (auto [text, expected] : {std::pair{"\u3000 第一行\n\n  第二行\t结束 ", "第一行 第二行 结束"},
                                {" \t\u00A0\n", ""},
                                {"a\u200Bb", "a\u200Bb"},
                                {"x  😀\r\ny", "x 😀 y"}}) {
    EXPECT_EQ(single_blanks(text), expected) << text;
  }
}

TEST(TextTest, IsValidUtf8) {
  const std::string_view valid[] = {"", "plain", "中文", "😀", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD"};
  for (auto bytes : valid) {
    EXPECT_TRUE(is_valid_utf8(bytes)) << bytes;
  }
  const std::string_view invalid[] = {
      "\x80",              // lone continuation byte
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // surrogate half
      "\xE4\xB8",          // truncated "中"
      "ok\xE4\xB8",        // truncated at the end of longer text
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",
      "a\xFE"
      "b",
  };
  for (auto bytes : invalid) {
    EXPECT_FALSE(is_valid_utf8(bytes)) << ::testing::PrintToString(std::string(bytes));
  }
}

// Each maximal ill-formed subpart becomes one U+FFFD; good text passes through.
TEST(TextTest, Utf8LossyReplacesEachIllFormedSubpart) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"中文 ok", "中文 ok"},
      {"a\x80"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"ok\xE4\xB8", "ok\xEF\xBF\xBD"},                          // truncated "中": one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
      {"\xE4\xB8"
       "a\xE4\xB8\xAD",
       "\xEF\xBF\xBD"
       "a中"},
  };
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(utf8_lossy(bytes), want) << ::testing::PrintToString(std::string(bytes));
  }
}

}  // namespace
}  // namespace quillmoor::core
