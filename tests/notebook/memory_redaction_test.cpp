/*
 * Fixes by example what redact does to a text: secret-like values become a placeholder, synthetic
 * blocks are removed, runs of blank lines shrink, the ends are trimmed, and the result is cut to a
 * character limit. Most tables pass kNoLimit so only the rewriting is under test, and one test
 * covers the cut. The last test requires redact to leave its own output unchanged.
 */
#include "notebook/memory_redaction.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillmoor::notebook {
namespace {

// Larger than any input here, so these cases never reach the cut.
constexpr std::size_t kNoLimit = 100000;

// A keyword match needs a word boundary before it and, after the colon or equals sign, a value of
// more than five characters: 'abcde' stays and 'abcdef' goes. The match takes an opening quote but
// stops at a closing quote or a blank, and leaves earlier text such as 'my ' in place.
TEST(Redact, SensitivePatterns) {
  // sk- keys match in lower case only and need a boundary before them; ten characters after sk-
  // are too few. Bearer matches in any case, with any run of blanks and a value that may hold
  // dots, slashes and equals signs. The Authorization: before it stays.
  for (auto [text, want] : std::vector<std::pair<std::string, std::string>>{
           {"my password: abcdef", "my [已隐藏敏感信息]"},
           {"password: abcde", "password: abcde"},
           {"PASSWORD = 'hunter22' ok", "[已隐藏敏感信息]' ok"},
           {"Password:\"abcdefgh\"", "[已隐藏敏感信息]\""},
           {"api key: 123456", "[已隐藏敏感信息]"},
           {"API_KEY=123456;", "[已隐藏敏感信息]"},
           {"api-key : 123456", "[已隐藏敏感信息]"},
           {"apikey:123456", "[已隐藏敏感信息]"},
           {"api__key: 123456", "api__key: 123456"},
           {"token=abc123def and more", "[已隐藏敏感信息] and more"},
           {"secret 123456", "secret 123456"},
           {"mytoken: abcdefgh", "mytoken: abcdefgh"},
           {"key sk-abcdefghijkl123 end", "key [已隐藏敏感信息] end"},
           {"sk-proj_ABC-def_1234567", "[已隐藏敏感信息]"},
           {"sk-short12345", "sk-short12345"},
           {"SK-ABCDEFGHIJKLMNOP", "SK-ABCDEFGHIJKLMNOP"},
           {"xsk-abcdefghijklmnop", "xsk-abcdefghijklmnop"},
           {"Authorization: bearer abcdefghijkl.mn/op=", "Authorization: [已隐藏敏感信息]"},
           {"BEARER\t\tAbCdEfGhIjKl", "[已隐藏敏感信息]"},
           {"Bearer short", "Bearer short"},
       }) {
    EXPECT_EQ(redact(text, kNoLimit), want) << text;
  }
}

// Word boundaries and white space follow Unicode, not ASCII.
TEST(Redact, UnicodeBoundariesAndSpace) {
  // A CJK character counts as a word character, so no match starts right after one and é extends a
  // key run. An ideographic space counts as the blank after Bearer or password:.
  for (auto [text, want] : std::vector<std::pair<std::string, std::string>>{
           {"密钥sk-abcdefghijklmnop", "密钥sk-abcdefghijklmnop"},
           {"密钥 sk-abcdefghijklmnop", "密钥 [已隐藏敏感信息]"},
           {"sk-abcdefghijklmnopé", "sk-abcdefghijklmnopé"},
           {"Bearer\u3000abcdefghijklmnop", "[已隐藏敏感信息]"},
           {"口令password:abcdefgh", "口令password:abcdefgh"},
           {"password:\u3000abcdefgh", "[已隐藏敏感信息]"},
       }) {
    EXPECT_EQ(redact(text, kNoLimit), want) << text;
  }
}

TEST(Redact, SyntheticBlocks) {
  // Block tags match in any case and may carry attributes, and a block may span lines. An opening
  // tag with no closing tag of its own name stays as text. Blocks go before the secret patterns
  // apply, so the text left after the block is redacted.
  for (auto [text, want] : std::vector<std::pair<std::string, std::string>>{
           {"a<in-app-browser-context url=\"x\">\npage\n</in-app-browser-context>b", "ab"},
           {"<IN-APP-BROWSER-CONTEXT>x</In-App-Browser-Context>keep<in-app-browser-context>y"
            "</in-app-browser-context>",
            "keep"},
           {"<codex_delegation>1</codex_delegation>mid<codex_delegation>2\n</CODEX_DELEGATION>",
            "mid"},
           {"<codex_delegation> never closed", "<codex_delegation> never closed"},
           {"<codex_delegation>a</in-app-browser-context>b",
            "<codex_delegation>a</in-app-browser-context>b"},
           {"<codex_delegation>password: abcdefgh</codex_delegation>password: abcdefgh",
            "[已隐藏敏感信息]"},
       }) {
    EXPECT_EQ(redact(text, kNoLimit), want) << text;
  }
}

TEST(Redact, BlankRunsAndTrim) {
  // Three or more newlines in a row shrink to two, but a line holding a space breaks the run.
  // Trimming removes ideographic spaces, tabs and newlines at both ends.
  for (auto [text, want] : std::vector<std::pair<std::string, std::string>>{
           {"a\n\n\n\nb", "a\n\nb"},
           {"a\n\n\nb\n\n\n\n\n\nc", "a\n\nb\n\nc"},
           {"a\n\nb", "a\n\nb"},
           {"a\n \n\nb", "a\n \n\nb"},
           {"\u3000 \n x \t\n", "x"},
           {"  \n\n ", ""},
       }) {
    EXPECT_EQ(redact(text, kNoLimit), want) << text;
  }
}

TEST(Redact, SyntheticPrefixesEmptyTheText) {
  // A text that starts with a reviewing prefix, in any case, becomes empty. Leading blanks and
  // removed blocks do not count as a start; the same words later in a text leave it alone.
  for (const char* text : {
           "You Are Reviewing An Action Proposed By Another Codex Agent: rm -rf",
           "  \nthe following is the codex agent history whose request action you are assessing\n…",
           "<codex_delegation>x</codex_delegation>you are reviewing an action proposed by another "
           "codex agent",
       }) {
    EXPECT_EQ(redact(text, kNoLimit), "") << text;
  }
  const std::string inside = "Note: you are reviewing an action proposed by another codex agent";
  EXPECT_EQ(redact(inside, kNoLimit), inside);
}

// The limit counts characters, not bytes, and applies after redaction and trimming. Two CJK
// characters take six UTF-8 bytes, the placeholder itself is cut to five characters, and '  ab  '
// is trimmed before one character is kept.
TEST(Redact, CutToLimitInCharactersAfterRedaction) {
  EXPECT_EQ(redact("汉字测试", 2), "汉字");
  EXPECT_EQ(redact("password: abcdefgh tail", 5), "[已隐藏敏");
  EXPECT_EQ(redact("  ab  ", 1), "a");
  EXPECT_EQ(redact("abc", 0), "");
}

TEST(Redact, OwnOutputPassesUnchanged) {
  for (const char* text : {"token: abcdefgh\n\n\n\nBearer abcdefghijklmnop and sk-abcdefghijklmn",
                           "<codex_delegation>x</codex_delegation>  正文  "}) {
    // Blank runs, a key, a bearer value and a block must all settle in one call, so a second call
    // with the same limit changes nothing.
    std::string once = redact(text, 3000);
    EXPECT_EQ(redact(once, 3000), once) << text;
  }
}

}  // namespace
}  // namespace quillmoor::notebook
