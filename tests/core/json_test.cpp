#include "core/json.h"

#include <gtest/gtest.h>

namespace quillmoor::core {
namespace {

TEST(JsonWriter, IndentedLayoutMatchesTheStoredFileForm) {
  auto doc = *parse_json(R"({"a":1,"b":[1,{"c":"记事本"}],"d":{},"e":[],"f":null,"g":true})");
  EXPECT_EQ(to_json_indented(doc),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": \"记事本\"\n"
            "    }\n"
            "  ],\n"
            "  \"d\": {},\n"
            "  \"e\": [],\n"
            "  \"f\": null,\n"
            "  \"g\": true\n"
            "}");
}

TEST(JsonWriter, CompactAndSpacedForms) {
  auto doc = *parse_json(R"({"a":[1,2],"b":"x"})");
  EXPECT_EQ(to_json_compact(doc), R"({"a":[1,2],"b":"x"})");
  EXPECT_EQ(to_json_spaced(doc), R"({"a": [1, 2], "b": "x"})");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  json::value text = "q\"b\\n\n\t\x01\x7f→😀";
  EXPECT_EQ(to_json_compact(text), "\"q\\\"b\\\\n\\n\\t\\u0001\x7f→😀\"");
}

TEST(JsonWriter, DoublesInShortestFormWithFractionOrExponent) {
  for (auto [value, want] : {std::pair{0.3, "0.3"},
                             {1.0, "1.0"},
                             {1e-05, "1e-05"},
                             {0.0001, "0.0001"},
                             {1e16, "1e+16"},
                             {1e15, "1000000000000000.0"},
                             {-2.5, "-2.5"},
                             {0.0, "0.0"},
                             {123456.789, "123456.789"},
                             {1.5e-300, "1.5e-300"},
                             {0.1 + 0.2, "0.30000000000000004"}}) {
    EXPECT_EQ(format_double(value), want) << value;
    EXPECT_EQ(parse_json(format_double(value))->to_number<double>(), value);
  }
}

TEST(JsonReader, RefusesWhatIsNotCleanJson) {
  for (const char* bad : {"", "{", "{} x", "\xEF\xBB\xBF{}", "{\"a\": \"\xff\"}", "nul"}) {
    EXPECT_FALSE(parse_json(bad).has_value()) << bad;
  }
  std::string deep(kMaxJsonDepth + 1, '[');
  deep += std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(parse_json(deep).has_value());
  EXPECT_TRUE(parse_json("[[1]]").has_value());
}

TEST(JsonReader, KeepsStoredKeyOrder) {
  auto doc = *parse_json(R"({"z":1,"a":2,"m":3})");
  std::string keys;
  for (const auto& m : doc.get_object()) keys += m.key();
  EXPECT_EQ(keys, "zam");
}

TEST(JsonEqual, NumbersByValueObjectsRegardlessOfOrder) {
  EXPECT_TRUE(json_equal(*parse_json(R"({"a":1,"b":[2.0]})"), *parse_json(R"({"b":[2],"a":1.0})")));
  EXPECT_FALSE(json_equal(*parse_json(R"({"a":1})"), *parse_json(R"({"a":"1"})")));
  EXPECT_FALSE(json_equal(*parse_json(R"({"a":1})"), *parse_json(R"({"a":1,"b":1})")));
  EXPECT_FALSE(json_equal(*parse_json("[1,2]"), *parse_json("[2,1]")));
  EXPECT_FALSE(json_equal(json::value(-1), json::value(std::uint64_t{18446744073709551615u})));
}

}  // namespace
}  // namespace quillmoor::core
