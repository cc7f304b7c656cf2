/*
 * Tests the JSON layer on Boost.JSON values. The writer side covers the indented, compact and
 * spaced forms, indented output delivered in pieces, string escaping and the text chosen for
 * doubles. The reader side parses strictly, keeps key order, reads numbers correctly rounded and
 * reports the kind and byte offset of a fault. Further tests cover reading text fed in arbitrary
 * slices, json_equal, which ignores number kind and member order, and json_same_text, which must
 * agree exactly with comparing compact output. Round trips through parse_json and the writers are
 * the main check throughout.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/escapes.h"
#include "support/test_support.h"

namespace quillmoor::core {
namespace {

TEST(JsonWriter, IndentedLayoutMatchesTheStoredFileForm) {
  auto doc = *parse_json(R"({"a":1,"b":[1,{"c":"记事本"}],"d":{},"e":[],"f":null,"g":true})");
  // Indentation is two spaces per level, with one member or element per line and a space after
  // each colon. Empty containers stay as {} and [] on one line, UTF-8 text is kept as is, and no
  // newline follows the closing brace.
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

TEST(JsonWriter, PiecesJoinToTheIndentedText) {
  auto doc =
      parse_json(R"({"a":1,"b":[1,{"c":"记事本","d":[[],{}]}],"e":"\n","f":[true,null,2.5]})")
          ->as_object();
  const std::string whole = to_json_indented(doc);
  // Sizes range from one byte to far more than the whole text. In that last case the text must
  // arrive as a single piece.
  for (std::size_t piece_size : {1, 7, 64, 1 << 20}) {
    std::vector<std::string> pieces;
    write_json_indented(
        doc, [&](std::string_view piece) { pieces.emplace_back(piece); }, piece_size);
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    EXPECT_EQ(joined, whole) << piece_size;
    // Every piece except the last is at least piece_size bytes long, so the writer gathers text up
    // to that size before handing it on.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_GE(pieces[i].size(), piece_size);
    if (piece_size < whole.size()) {
      EXPECT_GT(pieces.size(), 1u) << piece_size;
    }
  }
}

TEST(JsonWriter, CompactAndSpacedForms) {
  auto doc = *parse_json(R"({"a":[1,2],"b":"x"})");
  EXPECT_EQ(to_json_compact(doc), R"({"a":[1,2],"b":"x"})");
  // The spaced form puts one space after each colon and comma, and adds no line breaks.
  EXPECT_EQ(to_json_spaced(doc), R"({"a": [1, 2], "b": "x"})");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  json::value text = "q\"b\\n\n\t\x01\x7f→😀";
  EXPECT_EQ(to_json_compact(text), "\"q\\\"b\\\\n\\n\\t\\u0001\x7f→😀\"");
}

// Text is passed over several bytes at a time; a character to escape is found
// wherever it sits in such a group, and bytes next to it (multi-byte UTF-8, 0x20,
// 0x7f without escape_delete) are left alone.
TEST(JsonWriter, EscapesAreFoundAtEveryPositionInALongText) {
  // base mixes multi-byte characters, spaces, a 0x7f byte and plain letters, so each insertion
  // point sits in a different spot relative to them.
  const std::string base = "中文ab cdefghij\x7f klmnop→qrs";
  for (char special : {'"', '\\', '\n', '\x01', '\x1f', '\x7f'}) {
    for (bool escape_delete : {false, true}) {
      for (std::size_t at = 0; at <= base.size(); ++at) {
        std::string text = base;
        text.insert(at, 1, special);
        // want is built byte by byte from the plain escaping rules, without using the code under
        // test.
        std::string want = "\"";
        for (char c : text) {
          const auto byte = static_cast<unsigned char>(c);
          if (c == '"' || c == '\\') {
            want += '\\';
            want += c;
          } else if (c == '\n') {
            want += "\\n";
          } else if (byte < 0x20 || (escape_delete && byte == 0x7f)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            want += escaped;
          } else {
            want += c;
          }
        }
        want += '"';
        std::string got;
        append_quoted_escaped(got, text, escape_delete);
        // ASSERT stops at the first mismatch, so one wrong position does not flood the output with
        // failures.
        ASSERT_EQ(got, want) << int(special) << " at " << at << " delete " << escape_delete;
      }
    }
  }
}

TEST(JsonWriter, NonFiniteDoublesAreWrittenAsNull) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Infinities and NaN have no JSON form, so every writer emits null, and the indented text still
  // parses.
  json::object doc{{"a", inf}, {"b", json::array{-inf, std::nan("")}}};
  EXPECT_EQ(to_json_compact(doc), R"({"a":null,"b":[null,null]})");
  EXPECT_EQ(to_json_spaced(doc), R"({"a": null, "b": [null, null]})");
  EXPECT_TRUE(parse_json(to_json_indented(doc)).has_value());
}

TEST(JsonWriter, DoublesInShortestFormWithFractionOrExponent) {
  // Doubles always carry a fraction or an exponent, so 1.0 keeps its .0. Exponent form begins at
  // 1e16 and below 0.0001, so 1e15 is written in full while 1e-05 is not. Digits are the shortest
  // that read back exactly, as 0.1 + 0.2 shows.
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
    // Each written text must parse back to exactly the same double.
    EXPECT_EQ(parse_json(format_double(value))->to_number<double>(), value);
  }
}

TEST(JsonReader, RefusesWhatIsNotCleanJson) {
  // The refused inputs are empty text, an unclosed object, trailing text, bytes before the object,
  // an invalid byte inside a string and a truncated literal.
  for (const char* bad : {"", "{", "{} x", "\xEF\xBB\xBF{}", "{\"a\": \"\xff\"}", "nul"}) {
    EXPECT_FALSE(parse_json(bad).has_value()) << bad;
  }
  // Nesting one level deeper than kMaxJsonDepth is refused, while shallow nesting passes.
  std::string deep(kMaxJsonDepth + 1, '[');
  deep += std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(parse_json(deep).has_value());
  EXPECT_TRUE(parse_json("[[1]]").has_value());
}

// The bits of a double, so that -0.0 and 0.0 differ and a wrong last digit shows.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(JsonReader, NumbersReadCorrectlyRoundedAndWriteBackAsRead) {
  struct Case {
    const char* text;
    json::kind kind;
    const char* written;
  };
  const Case cases[] = {
      // Decimals that Boost.JSON's own conversion misses by one unit in the last place.
      {"-9129825.816118121", json::kind::double_, "-9129825.816118121"},
      {"123456789.12345679", json::kind::double_, "123456789.12345679"},
      {"933907168.3960297", json::kind::double_, "933907168.3960297"},
      {"1.0730581983089675e+22", json::kind::double_, "1.0730581983089675e+22"},
      {"9.967448324391879e-241", json::kind::double_, "9.967448324391879e-241"},
      // Subnormals, the largest finite double and signed zeros.
      {"5e-324", json::kind::double_, "5e-324"},
      {"-2.225073858507201e-308", json::kind::double_, "-2.225073858507201e-308"},
      {"1e308", json::kind::double_, "1e+308"},
      {"1.7976931348623157e308", json::kind::double_, "1.7976931348623157e+308"},
      {"-0.0", json::kind::double_, "-0.0"},
      {"0e5", json::kind::double_, "0.0"},
      // Too close to zero for a double: a zero of the number's sign.
      {"1e-400", json::kind::double_, "0.0"},
      {"-2.4e-324", json::kind::double_, "-0.0"},
      // Integers stay exact up to the edges of int64 and uint64, then become doubles.
      {"9223372036854775807", json::kind::int64, "9223372036854775807"},
      {"-9223372036854775808", json::kind::int64, "-9223372036854775808"},
      {"9223372036854775808", json::kind::uint64, "9223372036854775808"},
      {"18446744073709551615", json::kind::uint64, "18446744073709551615"},
      {"18446744073709551616", json::kind::double_, "1.8446744073709552e+19"},
      {"-9223372036854775809", json::kind::double_, "-9.223372036854776e+18"},
  };
  for (const Case& c : cases) {
    std::optional<json::value> read = parse_json(c.text);
    ASSERT_TRUE(read.has_value()) << c.text;
    EXPECT_EQ(read->kind(), c.kind) << c.text;
    // The compact text repeats the input digits, apart from an explicit exponent sign and forms
    // such as 0e5 being rewritten as 0.0.
    EXPECT_EQ(to_json_compact(*read), c.written) << c.text;
    // Comparing bits means that re-reading the written text must give the same double, sign of
    // zero included.
    EXPECT_EQ(bits(parse_json(c.written)->to_number<double>()), bits(read->to_number<double>()))
        << c.text;
  }
}

TEST(JsonReader, EveryWrittenDoubleReadsBackAsTheSameDouble) {
  // Random bit patterns reach every exponent; moderate values are the common case.
  std::mt19937_64 random(20240613);
  std::uniform_real_distribution<double> moderate(-1e9, 1e9);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    // Even iterations reinterpret 64 random bits as a double, which reaches subnormals and every
    // exponent. Odd iterations draw from the range -1e9 to 1e9.
    double value = i % 2 == 0 ? std::bit_cast<double>(random()) : moderate(random);
    // NaN and infinity are skipped because the writer turns them into null.
    if (!std::isfinite(value)) continue;
    ++checked;
    std::string text = to_json_compact(json::array{value});
    std::optional<json::value> read = parse_json(text);
    ASSERT_TRUE(read.has_value()) << text;
    ASSERT_EQ(bits(read->as_array().at(0).as_double()), bits(value)) << text;
  }
  // Only about one random bit pattern in 2048 is non-finite, so nearly all 20000 iterations should
  // be checked.
  EXPECT_GT(checked, 19000);
}

TEST(JsonReader, RefusesNumbersBeyondADoubleAndTellsWhere) {
  struct Case {
    const char* text;
    JsonFault::Kind kind;
    std::size_t offset;
  };
  // offset is the byte where the fault starts. For an out-of-range number it is the number's first
  // byte, minus sign included, so 4 in [1, -1e400] and 17 after the key and colon. For a syntax
  // fault it is the first byte that cannot fit: x at 3, ] at 3 in [1,], or 6, the end of the
  // truncated {"a": .
  const Case cases[] = {
      {"1e400", JsonFault::Kind::number_out_of_range, 0},
      {"[1, -1e400]", JsonFault::Kind::number_out_of_range, 4},
      {R"({"offwork_time": 1.8e308})", JsonFault::Kind::number_out_of_range, 17},
      {"[1.7976931348623159e308]", JsonFault::Kind::number_out_of_range, 1},
      {"[1e99999999999]", JsonFault::Kind::number_out_of_range, 1},
      {"{} x", JsonFault::Kind::syntax, 3},
      {R"({"a": )", JsonFault::Kind::syntax, 6},
      {"[1,]", JsonFault::Kind::syntax, 3},
      {"\xEF\xBB\xBF{}", JsonFault::Kind::syntax, 0},
  };
  for (const Case& c : cases) {
    JsonFault fault;
    EXPECT_FALSE(parse_json(c.text, fault).has_value()) << c.text;
    EXPECT_EQ(fault.kind, c.kind) << c.text;
    EXPECT_EQ(fault.offset, c.offset) << c.text;
  }
}

TEST(JsonReader, KeepsStoredKeyOrder) {
  auto doc = *parse_json(R"({"z":1,"a":2,"m":3})");
  std::string keys;
  // Iterating the object yields members in the order they were read, not sorted.
  for (const auto& m : doc.get_object()) keys += m.key();
  EXPECT_EQ(keys, "zam");
}

TEST(JsonEqual, NumbersByValueObjectsRegardlessOfOrder) {
  // Numbers are compared by value across integer and double kinds, and objects regardless of
  // member order. Arrays are compared in order, and -1 never equals the uint64 that has the same
  // bits.
  EXPECT_TRUE(json_equal(*parse_json(R"({"a":1,"b":[2.0]})"), *parse_json(R"({"b":[2],"a":1.0})")));
  EXPECT_FALSE(json_equal(*parse_json(R"({"a":1})"), *parse_json(R"({"a":"1"})")));
  EXPECT_FALSE(json_equal(*parse_json(R"({"a":1})"), *parse_json(R"({"a":1,"b":1})")));
  EXPECT_FALSE(json_equal(*parse_json("[1,2]"), *parse_json("[2,1]")));
  EXPECT_FALSE(json_equal(json::value(-1), json::value(std::uint64_t{18446744073709551615u})));
}

// Any cut of the text, even inside a number, an escape or a character, reads
// as the whole text does; a fault anywhere still refuses the whole.
TEST(JsonInPieces, ReadsAsTheWholeTextDoes) {
  const std::string text =
      R"({"title": "写周报 \u00e9\n", "n": [-12.5e-3, 123456789.12345679, 18446744073709551615],)"
      R"( "deep": {"a": [true, false, null, ""]}, "big": -9129825.816118121})";
  // Feeds whole to parse_json_in_pieces in consecutive slices of size bytes; the last slice may be
  // shorter.
  auto in_pieces = [](std::string_view whole, std::size_t size) {
    return parse_json_in_pieces([&](const TextSink& put) {
      for (std::size_t at = 0; at < whole.size(); at += size) put(whole.substr(at, size));
    });
  };
  // Long strings (beyond the reader's 4 KB of working room) whose characters,
  // escapes and escaped pairs any cut may split; one has no ASCII at all, one
  // only that of its escapes.
  const std::string long_text =
      R"({"mixed": ")" +
      quillmoor::testing::repeat(R"(周报\u2019写\\\ud83d\ude00é abcdefghijklmnop)", 2400) +
      R"(", "cjk": ")" + quillmoor::testing::repeat("周", 25000) + R"(", "lines": ")" +
      quillmoor::testing::repeat(R"(周报\n😀\\)", 9000) + R"(", "end": 1})";
  for (const std::string& whole : {text, long_text}) {
    const std::string want = to_json_compact(*parse_json(whole));
    // 4097 and 4099 make the cuts fall just past the reader's working room, at shifting offsets.
    for (std::size_t size : {1, 2, 3, 7, 64, 4097, 4099, 65536}) {
      std::optional<json::value> read = in_pieces(whole, size);
      ASSERT_TRUE(read) << size;
      // Results are compared through compact text, which shows key order and number form as well
      // as values.
      EXPECT_TRUE(to_json_compact(*read) == want) << size;
    }
  }
  // The bad inputs are trailing text, a missing close, an out-of-range number, empty input and a
  // broken literal, and each must be refused at every slice size.
  for (std::string_view bad :
       {R"({"a": 1} x)", R"({"a": 1)", R"({"a": 1e400})", "", R"({"a": tru})"}) {
    for (std::size_t size : {1, 3, 64}) EXPECT_FALSE(in_pieces(bad, size)) << bad << " / " << size;
  }
}

TEST(JsonSameText, OnlyWhatIsWrittenAlike) {
  struct Case {
    json::value a, b;
    bool same;
  };
  // Differences in key order, integer against double, array length, string content or sign of zero
  // all count as different text. An int64 and a uint64 of equal value do not.
  for (const Case& c : {
           Case{*parse_json(R"({"a":[1,"x",null],"b":{"c":true}})"),
                *parse_json(R"({"a":[1,"x",null],"b":{"c":true}})"), true},
           Case{*parse_json(R"({"a":1,"b":2})"), *parse_json(R"({"b":2,"a":1})"), false},
           Case{*parse_json(R"({"a":1})"), *parse_json(R"({"a":1.0})"), false},
           Case{*parse_json("[[1],[2]]"), *parse_json("[[1],[2,3]]"), false},
           Case{*parse_json(R"(["x"])"), *parse_json(R"(["y"])"), false},
           Case{json::value(7), json::value(std::uint64_t{7}), true},
           Case{json::value(-0.0), json::value(0.0), false},
           Case{json::value(0.1), json::value(0.1), true},
       }) {
    EXPECT_EQ(json_same_text(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Each expectation is cross-checked by comparing the compact texts directly.
    EXPECT_EQ(c.same, to_json_compact(c.a) == to_json_compact(c.b)) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace quillmoor::core
