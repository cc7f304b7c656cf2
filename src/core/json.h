// JSON values as the whole program sees them: Boost.JSON with stored key order,
// plus our own reader and writers for the exact text layouts we store and send.
#pragma once

#include <boost/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_sink.h"

namespace quillmoor {
namespace json = boost::json;
}

namespace quillmoor::core {

// Parses UTF-8 JSON text. Invalid UTF-8, a byte-order mark, trailing garbage,
// nesting deeper than kMaxJsonDepth and a number too large for a double give
// nothing. Every number with a fraction or an exponent reads as the correctly
// rounded double, so what the writers put out reads back unchanged; a number
// too close to zero reads as a zero of its sign.
inline constexpr int kMaxJsonDepth = 256;
std::optional<json::value> parse_json(std::string_view text);

// Why parse_json refused a text, and where: the byte offset of the number out of
// range, or of the point where reading stopped (the end of the text when it ends
// too early).
struct JsonFault {
  enum class Kind { syntax, number_out_of_range };
  Kind kind = Kind::syntax;
  std::size_t offset = 0;
};
std::optional<json::value> parse_json(std::string_view text, JsonFault& fault);

// parse_json for a text handed over in pieces by `source` (a file read piece by
// piece): the whole text is never held, only the value it makes.
using PieceSource = std::function<void(const TextSink& put)>;
std::optional<json::value> parse_json_in_pieces(const PieceSource& source);

// Indent-2 form of notes.json: one member per line, ": " between key and value,
// non-ASCII characters as themselves, [] and {} for empty containers, no final newline.
// `expected_size` reserves the buffer up front (a large notebook's text is written
// into one buffer, not grown through copies).
std::string to_json_indented(const json::value& value, std::size_t expected_size = 0);
// Compact form: "," and ":" without blanks; `expected_size` as for to_json_indented.
std::string to_json_compact(const json::value& value, std::size_t expected_size = 0);
// The same for an object, written where it stands (a json::value made of it would
// be a copy of the whole object first).
std::string to_json_indented(const json::object& value, std::size_t expected_size = 0);
std::string to_json_compact(const json::object& value, std::size_t expected_size = 0);
// to_json_indented handed to `put` in pieces of about `piece_size` bytes, in order,
// so that a large document's text never stands whole in memory.
void write_json_indented(const json::object& value, const TextSink& put,
                         std::size_t piece_size = 1 << 20);
// Spaced single-line form: ", " between members and ": " between key and value.
std::string to_json_spaced(const json::value& value);

// A value already written in compact form (a large answer written straight from the
// document): hosts send it as it is instead of writing it again.
struct JsonText {
  std::string compact;
  // The value it holds, read back.
  json::value read() const;
};

// A double in its shortest round-trip form, always with a fraction or an exponent:
// 0.3, 1.0, 1e-05, 1e+16.
std::string format_double(double value);

// Equality of JSON values as data: numbers compare by numeric value, objects
// regardless of key order.
bool json_equal(const json::value& a, const json::value& b);
bool json_equal(const json::object& a, const json::object& b);
// True when the two values are written as the same text: keys in the same
// order, numbers of the same kind and bits.
bool json_same_text(const json::value& a, const json::value& b);
bool json_same_text(const json::object& a, const json::object& b);

}  // namespace quillmoor::core
