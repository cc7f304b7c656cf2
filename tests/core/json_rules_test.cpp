/*
 * Tests helpers that read loosely typed JSON records. They cover truthiness, member checks that
 * demand an exact type, coercion to text, integer and number with defaults, tag-list cleanup,
 * picking from allowed values, copies that tolerate a wrong kind, and setting members on a record
 * copy. Inputs are built from literal JSON with js, and each table pairs a stored value with the
 * result the helper must give.
 */
#include "core/json_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "support/test_support.h"

namespace quillmoor::core {
namespace {

using quillmoor::testing::js;

TEST(JsonRules, Truthiness) {
  // Falsy values are null, false, numeric zero, empty text and empty containers. Text holding a
  // space or "0" stays truthy, as does a container whose only element is falsy.
  for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
    EXPECT_FALSE(truthy(js(falsy))) << falsy;
  }
  for (const char* set : {"true", "1", "-1", "0.5", "\" \"", "[0]", "{\"a\":null}", "\"0\""}) {
    EXPECT_TRUE(truthy(js(set))) << set;
  }
  // A null pointer stands for an absent member and is falsy.
  EXPECT_FALSE(truthy(static_cast<const json::value*>(nullptr)));
}

TEST(JsonRules, ExactMembers) {
  // A switch counts as on only when it is true itself, a mode only when it is that text.
  const json::object rec = js(R"({"on":true,"one":1,"yes":"true","off":false,"mode":"read_only",
                                  "tag":["read_only"]})")
                               .as_object();
  EXPECT_TRUE(member_is_flag(rec, "on", true));
  EXPECT_TRUE(member_is_flag(rec, "off", false));
  // Each wrongly typed or absent member fails for both flag values: 1, the text true and the text
  // read_only are not booleans.
  for (const char* key : {"one", "yes", "missing", "mode"}) {
    EXPECT_FALSE(member_is_flag(rec, key, true)) << key;
    EXPECT_FALSE(member_is_flag(rec, key, false)) << key;
  }
  EXPECT_TRUE(member_is_text(rec, "mode", "read_only"));
  for (const char* key : {"tag", "missing", "on"})
    EXPECT_FALSE(member_is_text(rec, key, "read_only"));
  // Comparison is exact, so a trailing space in the wanted text makes the stored "true" not match.
  EXPECT_FALSE(member_is_text(rec, "yes", "true "));
}

TEST(JsonRules, TextOrDefault) {
  json::object rec = js(R"({"s":"x","n":5,"e":"","z":0,"f":false,"nul":null,"d":2.5})").as_object();
  // Numbers are rendered as text (5, 2.5). Falsy values such as empty text, zero, false and null
  // give the default, just as a missing key does.
  for (auto [key, want] : {std::pair{"s", "x"},
                           {"n", "5"},
                           {"e", "def"},
                           {"z", "def"},
                           {"f", "def"},
                           {"nul", "def"},
                           {"missing", "def"},
                           {"d", "2.5"}}) {
    EXPECT_EQ(text_or_default(rec, key, "def"), want) << key;
  }
  // Keys are tried in order and the first truthy one wins: e and z are falsy, so n gives "5"
  // before s is reached.
  EXPECT_EQ(first_truthy_text(rec, {"e", "z", "n", "s"}, "def"), "5");
  EXPECT_EQ(first_truthy_text(rec, {"e", "missing"}, "def"), "def");
}

TEST(JsonRules, Trimmed) {
  // Trimming removes Unicode white space such as U+3000, not only ASCII blanks.
  EXPECT_EQ(trimmed("\u3000 忙碌\t\n"), "忙碌");
  EXPECT_EQ(trimmed("   "), "");
}

TEST(JsonRules, AsInteger) {
  // Doubles are cut toward zero (2.7 gives 2, -2.7 gives -2) and booleans give 1 and 0. Text is
  // trimmed and then read as an integer with an optional sign.
  for (auto [text, want] : {std::pair{"4", 4},
                            {"true", 1},
                            {"false", 0},
                            {"2.7", 2},
                            {"-2.7", -2},
                            {"\" 4 \"", 4},
                            {"\"-3\"", -3},
                            {"\"+7\"", 7}}) {
    EXPECT_EQ(as_integer(js(text)), want) << text;
  }
  // Text must hold exactly one whole integer: a fraction, inner space, empty text or letters are
  // refused, as are null and containers.
  for (const char* bad : {"null", "\"abc\"", "\"4.5\"", "\"\"", "[]", "{}", "\"4 4\""}) {
    EXPECT_FALSE(as_integer(js(bad)).has_value()) << bad;
  }
  // Values beyond int64 saturate at INT64_MAX rather than failing, whether they come from a long
  // digit string or from a huge double.
  EXPECT_EQ(as_integer(js("\"99999999999999999999999\"")), INT64_MAX);
  EXPECT_EQ(as_integer(js("1e300")), INT64_MAX);
}

TEST(JsonRules, AsNumber) {
  // Text is trimmed and read as a decimal that may carry an exponent, so "1e2" gives 100.
  // Hexadecimal text and two numbers in one string are refused.
  for (auto [text, want] : {std::pair{"\"0.7\"", 0.7},
                            {"3", 3.0},
                            {"true", 1.0},
                            {"\" -1 \"", -1.0},
                            {"\"1e2\"", 100.0},
                            {"0.25", 0.25}}) {
    EXPECT_EQ(as_number(js(text)), want) << text;
  }
  for (const char* bad : {"null", "\"warm\"", "\"\"", "[1]", "\"0x10\"", "\"1 2\""}) {
    EXPECT_FALSE(as_number(js(bad)).has_value()) << bad;
  }
  // The text nan is accepted and gives NaN, which is checked with isnan because NaN never equals
  // itself.
  EXPECT_TRUE(std::isnan(*as_number(js("\"nan\""))));
}

TEST(JsonRules, TagList) {
  json::value stored = js(R"([" 工作 ", "", 5, "a", "a", "  "])");
  // Entries are trimmed, blank ones are dropped and the number 5 becomes text. Duplicates stay, so
  // "a" appears twice.
  EXPECT_EQ(json::value(tag_list(&stored)), js(R"(["工作", "5", "a", "a"])"));
  json::value text = "not a list";
  // Anything that is not an array, including a null pointer, gives an empty list.
  EXPECT_TRUE(tag_list(&text).empty());
  EXPECT_TRUE(tag_list(nullptr).empty());
}

TEST(JsonRules, OneOfAndCopies) {
  json::value high = "高", other = "urgent", number = 1;
  // The stored value is returned only when it is text equal to one of the choices. Other text, or
  // a number, gives the fallback.
  EXPECT_EQ(one_of(&high, {"低", "中", "高"}, "中"), "高");
  EXPECT_EQ(one_of(&other, {"低", "中", "高"}, "中"), "中");
  EXPECT_EQ(one_of(&number, {"低", "中", "高"}, "中"), "中");
  json::value arr = js("[1]"), obj = js(R"({"a":1})");
  EXPECT_EQ(array_copy(&arr).size(), 1u);
  // Asking for the wrong kind gives an empty container instead of throwing.
  EXPECT_TRUE(array_copy(&obj).empty());
  EXPECT_EQ(object_copy(&obj).size(), 1u);
  EXPECT_TRUE(object_copy(&arr).empty());
}

// Setting members anew gives what a copy with each member assigned in turn gives:
// the stored order kept, new members after it in the order given, the rest copied.
TEST(JsonRules, WithMembersIsACopyWithEachAssigned) {
  // The cases cover an empty record, a record where a comes after other members, one where a
  // follows an existing c, and one holding none of the three names.
  for (const char* stored : {R"({})", R"({"b": 1, "x": [1, {"y": "z"}], "a": "旧"})",
                             R"({"c": null, "a": 2})", R"({"x": 1, "y": 2})"}) {
    const json::object rec = js(stored).as_object();
    json::object assigned = rec;
    assigned["a"] = "新";
    assigned["c"] = json::array{1, 2};
    assigned["b"] = true;
    // Assigning into the copy in the order a, c, b fixes the key order that with_members must
    // reproduce.
    std::array<NewMember, 3> members{
        {{"a", std::string("新")}, {"c", json::array{1, 2}}, {"b", true}}};
    const json::object set = with_members(rec, members);
    // Key lists are compared on their own so that member order is checked, not only content.
    EXPECT_EQ(quillmoor::testing::keys_of(set), quillmoor::testing::keys_of(assigned)) << stored;
    EXPECT_EQ(set, assigned) << stored;
  }
}

}  // namespace
}  // namespace quillmoor::core
