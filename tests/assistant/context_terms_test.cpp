/*
 * Checks how text is split into terms: lower-cased ASCII runs of two or more characters that may
 * keep -, + and #, plus every single ideograph and each adjacent pair. QueryTerms prepares a
 * question's terms once and counts how many of them a lowered item text holds, and lower_in_place
 * applies Unicode lower-casing.
 */
#include "assistant/context_terms.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quillmoor::assistant {
namespace {

using Terms = std::set<std::string>;

// Only ideographs from U+4E00 to U+9FFF count, as the last case shows. Pairs skip over a lone
// letter, so 项目A计划 yields 目计.
TEST(ContextTerms, SplitsWordRunsIdeographsAndIdeographPairs) {
  const struct {
    std::string_view text;
    Terms terms;
  } cases[] = {
      {"", {}},
      {"a b 1 中", {"中"}},  // a lone letter or digit is no term
      {"utf-8, a+b and #tag on 2026-07-31", {"utf-8", "a+b", "and", "#tag", "on", "2026-07-31"}},
      {"Hello WORLD hello", {"hello", "world"}},
      {"项目A计划", {"项", "目", "计", "划", "项目", "目计", "计划"}},
      {"会议：周报 notes", {"会", "议", "周", "报", "会议", "议周", "周报", "notes"}},
      {"{\"done\": false}", {"done", "false"}},
      {"ＡＢ　ｃｄ", {}},       // full-width letters are not ASCII
      {"\u212Aeep", {"keep"}},  // the Kelvin sign lower-cases to an ASCII k
      {"\u3400\u4DFF\u4E00\u9FFF\uA000", {"\u4E00", "\u9FFF", "\u4E00\u9FFF"}},
  };
  for (const auto& c : cases) EXPECT_EQ(terms_of_text(c.text), c.terms) << c.text;

  // Both a missing value and JSON null give no terms, while a number gives its digits.
  EXPECT_EQ(terms(nullptr), Terms{});
  const json::value null_value = nullptr;
  EXPECT_EQ(terms(&null_value), Terms{});
  const json::value number = 2026;
  EXPECT_EQ(terms(&number), Terms{"2026"});
}

// The expected count is the plain set intersection, so a term repeated in either text counts once.
TEST(ContextTerms, QuestionMeetsItemTermsOnceEach) {
  const struct {
    std::string_view query;
    std::string_view text;
  } cases[] = {
      {"明天的计划", "{\"title\": \"计划明天的会议\", \"done\": false}"},
      {"周报 周报 weekly", "周报写完了，weekly report; 周报again"},
      {"pending tasks", "{\"status\": \"pending\", \"tasks\": []}"},
      {"项目A计划", "项目计划"},  // the pair 目计 bridges the letter in the question only
      {"plan", "planet plan-b"},  // plan-b is one run, not the term plan
      {"", "anything 任何"},
      {"UTF-8 说明", "utf-8 说 明"},
  };
  for (const auto& c : cases) {
    const Terms query = terms_of_text(c.query);
    const Terms text = terms_of_text(c.text);
    Terms shared;
    std::set_intersection(query.begin(), query.end(), text.begin(), text.end(),
                          std::inserter(shared, shared.end()));
    QueryTerms prepared(c.query);
    std::string lowered(c.text);
    // count_shared is given text that is already lowered, as an index would hold it.
    lower_in_place(lowered);
    EXPECT_EQ(prepared.size(), query.size()) << c.query;
    EXPECT_EQ(prepared.count_shared(lowered), shared.size()) << c.query << " / " << c.text;
    // A second item starts afresh.
    EXPECT_EQ(prepared.count_shared(lowered), shared.size()) << c.query;
    // Text with no terms shares nothing even right after a match.
    EXPECT_EQ(prepared.count_shared("zz"), 0u);
  }
}

// Full mappings change length and depend on position: İ becomes i plus a combining dot, and a
// final sigma becomes ς.
TEST(ContextTerms, LowerCasingMatchesUnicodeRules) {
  const struct {
    std::string_view text;
    std::string_view lowered;
  } cases[] = {
      {"ABC 中文 Déjà", "abc 中文 déjà"},
      {"ÉCOLE", "école"},
      {"İ", "i\u0307"},
      {"ΣΑΣ", "σας"},
  };
  for (const auto& c : cases) {
    std::string text(c.text);
    lower_in_place(text);
    EXPECT_EQ(text, c.lowered) << c.text;
  }
}

}  // namespace
}  // namespace quillmoor::assistant
