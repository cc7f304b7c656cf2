/*
 * Tests the Regex wrapper. The cases cover Unicode-aware classes and word boundaries, byte offsets
 * and unset groups, the caseless, dot-all and multi-line options, whole-subject matching, errors
 * on invalid patterns, iteration over all matches, literal replacement, searching invalid UTF-8,
 * moves, and one compiled pattern shared by several threads. A match carries begin and end byte
 * offsets and a groups vector whose element 0 is the whole match.
 */
#include "core/regex.h"

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::core {
namespace {

// Collects the text of group 0 of every match, in order of position.
std::vector<std::string> whole_matches(const Regex& re, std::string_view subject) {
  std::vector<std::string> out;
  for (const auto& m : re.find_all(subject)) out.push_back(*m.groups.at(0));
  return out;
}

TEST(RegexTest, WordClassesAndBoundariesAreUnicodeAware) {
  EXPECT_EQ(whole_matches(Regex(R"(\w+)"), "hello 世界, abc_1！ok"),
            (std::vector<std::string>{"hello", "世界", "abc_1", "ok"}));

  // With Unicode properties a Chinese character is a word character, so there
  // is no boundary between it and ASCII letters.
  EXPECT_FALSE(Regex(R"(\bab\b)").search("中ab"));
  EXPECT_TRUE(Regex(R"(\bab\b)").search("中 ab"));
  EXPECT_TRUE(Regex(R"(\b世界\b)").search("你好 世界!"));
  EXPECT_FALSE(Regex(R"(\b世界\b)").search("你好世界"));
  // Ideographic space and no-break space count as white space, not only ASCII.
  EXPECT_TRUE(Regex(R"(^\s+$)").search("\u3000\u00A0\t"));
}

TEST(RegexTest, MatchOffsetsAreBytesAndGroupsMayBeUnset) {
  auto m = Regex("x+").search("中文xx!");
  ASSERT_TRUE(m);
  // The two leading characters take six UTF-8 bytes, so the match starts at byte 6, not at
  // character 2.
  EXPECT_EQ(m->begin, 6u);
  EXPECT_EQ(m->end, 8u);

  m = Regex("(a)|(b)").search("zb");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->groups.size(), 3u);
  EXPECT_EQ(m->groups[0], "b");
  // The alternative that took no part leaves its group as std::nullopt, which differs from an
  // empty string.
  EXPECT_EQ(m->groups[1], std::nullopt);
  EXPECT_EQ(m->groups[2], "b");

  const Regex digits(R"(\d+)");
  // The search starts at byte 3, which skips 12 and the space.
  m = digits.search("12 34 56", 3);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->groups[0], "34");
  EXPECT_FALSE(digits.search("12", 3));  // start past the end
}

struct OptionCase {
  std::string_view pattern;
  RegexOptions options;
  std::string_view subject;
  bool found;
};

TEST(RegexTest, Options) {
  // Caseless matching also folds non-ASCII letters, including the final sigma ς against Σ. Without
  // multiline, ^ and $ match only at the very start and end of the subject.
  const OptionCase cases[] = {
      {"openai", {}, "OpenAI", false},
      {"openai", {.caseless = true}, "OpenAI", true},
      {"äbc", {.caseless = true}, "ÄBC", true},
      {"σας", {.caseless = true}, "ΣΑΣ", true},
      {"a.b", {}, "a\nb", false},
      {"a.b", {.dotall = true}, "a\nb", true},
      {"^b$", {}, "a\nb\nc", false},
      {"^b$", {.multiline = true}, "a\nb\nc", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern, c.options).search(c.subject).has_value(), c.found)
        << c.pattern << " on " << c.subject;
  }
}

TEST(RegexTest, MatchesWholeNeedsTheEntireSubject) {
  EXPECT_TRUE(Regex(R"(\d+)").matches_whole("123"));
  EXPECT_FALSE(Regex(R"(\d+)").matches_whole("123a"));
  EXPECT_FALSE(Regex(R"(\d+)").matches_whole("a123"));
  // The first alternative matches a prefix only; the second spans everything.
  EXPECT_TRUE(Regex("a|ab").matches_whole("ab"));
  // A dot consumes a whole multi-byte character, not a single byte.
  EXPECT_TRUE(Regex("中.").matches_whole("中文"));
}

TEST(RegexTest, InvalidPatternThrowsInvalidArgument) {
  // Each pattern is unfinished or malformed, and the exception must carry a non-empty message.
  for (std::string_view pattern : {"(", "[a-", "a{2,1}", "\\"}) {
    try {
      Regex re(pattern);
      ADD_FAILURE() << "accepted " << pattern;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()), "") << pattern;
    }
  }
}

TEST(RegexTest, FindAllStepsOverEmptyMatchesByCodePoint) {
  std::vector<std::size_t> begins;
  for (const auto& m : Regex("").find_all("中a文")) begins.push_back(m.begin);
  // An empty match occurs before each code point and at the end. That gives bytes 0, 3 (after a
  // three-byte character), 4 and 7, never a position inside a character.
  EXPECT_EQ(begins, (std::vector<std::size_t>{0, 3, 4, 7}));
}

struct ReplaceCase {
  std::string_view pattern;
  std::string_view subject;
  std::string_view replacement;
  std::string_view expected;
};

TEST(RegexTest, ReplaceAll) {
  // x* on abc matches empty at every gap. a* on baaac shows a non-empty match followed by an empty
  // one at c's position, giving -b--c-.
  const ReplaceCase cases[] = {
      {"a.c", "abc adc aXY", "X", "X X aXY"},
      {"b", "abc", R"($0\1${1})", R"(a$0\1${1}c)"},  // replacement is literal
      {"(b)", "abcb", "$1", "a$1c$1"},
      {"x*", "abc", "-", "-a-b-c-"},
      {"a*", "baaac", "-", "-b--c-"},
      {"", "中文", "|", "|中|文|"},
      {"x*", "", "-", "-"},
      {"z", "abc", "-", "abc"},
      {R"(\s+)", "a \u3000 b\n\tc", " ", "a b c"},
      {"(?i)ab", "AB ab Ab", "", "  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern).replace_all(c.subject, c.replacement), c.expected)
        << c.pattern << " on " << c.subject;
  }
}

// Invalid bytes are searched over rather than rejected, and offsets still count them, so b is
// found at byte 2.
TEST(RegexTest, InvalidUtf8SubjectIsSearchedNotRejected) {
  auto m = Regex("b").search(
      "a\xFF"
      "b");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->begin, 2u);
  EXPECT_EQ(Regex("a").replace_all("a\xFF"
                                   "a",
                                   "x"),
            "x\xFF"
            "x");
}

TEST(RegexTest, MovedRegexKeepsWorking) {
  Regex source("b+");
  // Both move construction and move assignment must carry the compiled pattern over.
  Regex moved(std::move(source));
  Regex assigned("unused");
  assigned = std::move(moved);
  auto m = assigned.search("abbc");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->groups[0], "bb");
}

TEST(RegexTest, OneRegexServesSeveralThreads) {
  // Each thread searches its own subject and checks both groups, so a result that leaked between
  // threads shows up as a mismatch.
  const Regex re(R"((\w+)@(\w+))");
  std::vector<std::thread> threads;
  // Each thread writes only to its own slot, so the counters need no locking.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string user = "user" + std::to_string(t);
      const std::string host = "host" + std::string(static_cast<std::size_t>(t + 1), 'x');
      const std::string subject = "mail " + user + "@" + host + " end";
      for (int i = 0; i < 2000; ++i) {
        auto m = re.search(subject);
        if (!m || m->groups[1] != user || m->groups[2] != host) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace quillmoor::core
