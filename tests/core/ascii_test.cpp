// Letter case of ASCII only: bytes of other characters are never changed.
#include "core/ascii.h"

#include <gtest/gtest.h>

namespace quillmoor::core {
namespace {

TEST(Ascii, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(ascii_lower("Content-TYPE: İß 中文 Z@["), "content-type: İß 中文 z@[");
  EXPECT_TRUE(ascii_equal_ignoring_case("Host", "hOST"));
  EXPECT_FALSE(ascii_equal_ignoring_case("Host", "Hos"));
  EXPECT_FALSE(ascii_equal_ignoring_case("I", "ı"));
  const std::string_view text = "x<QUILLMOOR_action>";
  EXPECT_TRUE(ascii_match_at(text, 1, "<quillmoor_action>"));
  EXPECT_FALSE(ascii_match_at(text, 2, "<quillmoor_action>"));
  EXPECT_FALSE(ascii_match_at(text, 99, "x"));
  std::string reused = "longer than the text";
  ascii_lower_into("AbC", reused);
  EXPECT_EQ(reused, "abc");
}

}  // namespace
}  // namespace quillmoor::core
