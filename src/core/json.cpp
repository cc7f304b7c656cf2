#include "core/json.h"

#include <boost/json/basic_parser_impl.hpp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

#include "core/escapes.h"

namespace quillmoor::core {

namespace {

using boost::system::error_code;

// Builds values as Boost.JSON's own parser does, except that a number with a
// fraction or an exponent is read again from its text with std::from_chars,
// which rounds correctly where Boost's own conversion can miss by one unit in
// the last place. A number too large for a double stops the parse.
class ValueBuilder {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  ValueBuilder(unsigned char* buffer, std::size_t size) : stack(json::storage_ptr(), buffer, size) {
    stack.reset();
  }

  json::value_stack stack;
  bool number_out_of_range = false;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  bool on_object_end(std::size_t n, error_code&) {
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t n, error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(json::string_view s, error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, error_code&) {
    number_.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, error_code&) {
    number_.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double approximate, json::string_view s, error_code& ec) {
    std::string_view text(s.data(), s.size());
    if (!number_.empty()) {
      number_.append(s.data(), s.size());
      text = number_;
    }
    double value = approximate;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    number_.clear();
    if (error == std::errc::result_out_of_range) {
      // Either too close to zero, which reads as a zero of the number's sign, or
      // too large; Boost's estimate, off by an ulp at most, tells which.
      if (std::fabs(approximate) >= 1.0) {
        number_out_of_range = true;
        ec = boost::system::errc::make_error_code(boost::system::errc::result_out_of_range);
        return false;
      }
      value = text.front() == '-' ? -0.0 : 0.0;
    }
    stack.push_double(value);
    return true;
  }
  bool on_bool(bool b, error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, error_code&) { return true; }
  bool on_comment(json::string_view, error_code&) { return true; }

 private:
  std::string number_;  // the first parts of a number split across input buffers
};

// The start of the number that ends at `end`.
std::size_t number_start(std::string_view text, std::size_t end) {
  constexpr std::string_view kNumberChars = "0123456789+-.eE";
  while (end > 0 && kNumberChars.find(text[end - 1]) != std::string_view::npos) --end;
  return end;
}

// Whether the reader, given the first `cut` bytes of `text`, can stop there and
// take up the rest later: not inside a UTF-8 character, not inside an escape,
// not between the two escapes of a character beyond U+FFFF. `text` starts where
// the reader could stop.
bool can_stop_after(std::string_view text, std::size_t cut) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  // The character the cut follows: its first byte, at most three bytes before its last.
  std::size_t first = cut;
  while (first > 0 && cut - first < 3 && (byte(first - 1) & 0xC0) == 0x80) --first;
  if (first > 0) {
    const unsigned char lead = byte(first - 1);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (first - 1 + length > cut) return false;
  }
  // The last backslash within the longest escape's reach, and whether it opens an
  // escape: backslashes pair up from where `text` starts.
  constexpr std::size_t kLongestEscape = 6;  // \u20ac
  const std::size_t from = cut > kLongestEscape ? cut - kLongestEscape : 0;
  std::size_t slash = text.substr(from, cut - from).rfind('\\');
  if (slash == std::string_view::npos) return true;
  slash += from;
  std::size_t run = 0;
  for (std::size_t at = slash + 1; at > 0 && text[at - 1] == '\\'; --at) ++run;
  if (run % 2 == 0) return true;  // it closes an escaped backslash
  if (cut < slash + 2) return false;
  if (text[slash + 1] != 'u') return true;
  if (cut < slash + 6) return false;
  // The first of a pair of escapes waits for the second.
  unsigned value = 0;
  auto [end, fault] = std::from_chars(text.data() + slash + 2, text.data() + slash + 6, value, 16);
  return fault != std::errc() || end != text.data() + slash + 6 || value < 0xD800 || value > 0xDBFF;
}

// The length of the longest start of `text` after which the reader can stop.
// Only starts longer than `known` are looked at (the shorter ones were looked at
// before); 0 when none will do.
std::size_t safe_cut(std::string_view text, std::size_t known) {
  for (std::size_t cut = text.size(); cut > known; --cut) {
    if (can_stop_after(text, cut)) return cut;
  }
  return 0;
}

json::parse_options reading_options() {
  json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  options.allow_invalid_utf8 = false;
  return options;
}

}  // namespace

std::optional<json::value> parse_json(std::string_view text, JsonFault& fault) {
  unsigned char buffer[4096];
  json::basic_parser<ValueBuilder> parser(reading_options(), buffer, sizeof buffer);
  error_code ec;
  // One buffer holding the whole text: numbers never arrive in parts.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = json::error::extra_data;
  if (!ec) return parser.handler().stack.release();

  if (parser.handler().number_out_of_range || ec == json::error::exponent_overflow) {
    fault = {JsonFault::Kind::number_out_of_range, number_start(text, used)};
  } else if (ec == json::error::incomplete) {
    fault = {JsonFault::Kind::syntax, text.size()};
  } else {
    fault = {JsonFault::Kind::syntax, used};
  }
  return std::nullopt;
}

std::optional<json::value> parse_json_in_pieces(const PieceSource& source) {
  unsigned char buffer[4096];
  json::basic_parser<ValueBuilder> parser(reading_options(), buffer, sizeof buffer);
  error_code ec;
  auto write = [&](std::string_view text, bool more) {
    const std::size_t used = parser.write_some(more, text.data(), text.size(), ec);
    if (!ec && used < text.size()) ec = json::error::extra_data;
  };
  // The reader (Boost.JSON 1.81) overruns its working buffer when it takes up
  // again a string inside a character or an escape that the last piece cut in
  // two, so the text goes to it cut only where it can stop; what follows the
  // last such place waits for the next piece. After a fault the rest of the
  // text is passed over.
  std::string waiting;
  source([&](std::string_view piece) {
    if (ec) return;
    const std::size_t known = waiting.size();
    std::string_view text = piece;
    if (known > 0) text = waiting.append(piece);
    const std::size_t cut = safe_cut(text, known);
    if (cut == 0) {
      if (known == 0) waiting.assign(piece);
      return;
    }
    write(text.substr(0, cut), true);
    std::string rest(text.substr(cut));
    waiting = std::move(rest);
  });
  if (!ec) write(waiting, false);
  if (ec) return std::nullopt;
  return parser.handler().stack.release();
}

std::optional<json::value> parse_json(std::string_view text) {
  JsonFault fault;
  return parse_json(text, fault);
}

std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

  // Shortest round-trip digits, then laid out the way people read floats:
  // fixed notation for moderate exponents, otherwise d.ddde±XX.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
      out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
             digits.substr(static_cast<std::size_t>(point));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (count > 1) out += "." + digits.substr(1);
  char exp_buf[16];
  std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + exp_buf;
}

namespace {

enum class Layout { kIndented, kCompact, kSpaced };

void write_string(std::string& out, json::string_view text) {
  append_quoted_escaped(out, std::string_view(text.data(), text.size()));
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Where a text written piece by piece goes: the buffer is handed on and emptied
// whenever it holds a whole piece, between two members or elements.
struct Pieces {
  const TextSink& put;
  std::size_t size;
};

void hand_on_piece(std::string& out, Pieces* pieces) {
  if (pieces != nullptr && out.size() >= pieces->size) {
    pieces->put(out);
    out.clear();
  }
}

void write_object(std::string& out, const json::object& obj, Layout layout, int depth,
                  Pieces* pieces);

void write_value(std::string& out, const json::value& value, Layout layout, int depth,
                 Pieces* pieces = nullptr) {
  const std::string_view item_sep = layout == Layout::kSpaced ? ", " : ",";
  switch (value.kind()) {
    case json::kind::null:
      out += "null";
      break;
    case json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      break;
    case json::kind::int64:
      append_integer(out, value.get_int64());
      break;
    case json::kind::uint64:
      append_integer(out, value.get_uint64());
      break;
    case json::kind::double_:
      // The reader lets no such number in; one made by arithmetic is written as
      // null rather than as text that no JSON reader accepts.
      out += std::isfinite(value.get_double()) ? format_double(value.get_double()) : "null";
      break;
    case json::kind::string:
      write_string(out, value.get_string());
      break;
    case json::kind::array: {
      const auto& arr = value.get_array();
      if (arr.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& item : arr) {
        if (!first) out += item_sep;
        first = false;
        if (layout == Layout::kIndented) newline(out, depth + 1);
        write_value(out, item, layout, depth + 1, pieces);
        hand_on_piece(out, pieces);
      }
      if (layout == Layout::kIndented) newline(out, depth);
      out += ']';
      break;
    }
    case json::kind::object:
      write_object(out, value.get_object(), layout, depth, pieces);
      break;
  }
}

void write_object(std::string& out, const json::object& obj, Layout layout, int depth,
                  Pieces* pieces) {
  if (obj.empty()) {
    out += "{}";
    return;
  }
  const std::string_view item_sep = layout == Layout::kSpaced ? ", " : ",";
  const std::string_view key_sep = layout == Layout::kCompact ? ":" : ": ";
  out += '{';
  bool first = true;
  for (const auto& member : obj) {
    if (!first) out += item_sep;
    first = false;
    if (layout == Layout::kIndented) newline(out, depth + 1);
    write_string(out, member.key());
    out += key_sep;
    write_value(out, member.value(), layout, depth + 1, pieces);
    hand_on_piece(out, pieces);
  }
  if (layout == Layout::kIndented) newline(out, depth);
  out += '}';
}

// A value, or an object where it stands, written into one buffer.
template <typename Json>
std::string write(const Json& value, Layout layout, std::size_t expected_size = 0) {
  std::string out;
  out.reserve(expected_size);
  if constexpr (std::is_same_v<Json, json::object>) {
    write_object(out, value, layout, 0, nullptr);
  } else {
    write_value(out, value, layout, 0);
  }
  return out;
}

bool is_number(const json::value& v) { return v.is_int64() || v.is_uint64() || v.is_double(); }

bool numbers_equal(const json::value& a, const json::value& b) {
  if (a.is_double() || b.is_double()) return a.to_number<double>() == b.to_number<double>();
  if (a.is_int64() && b.is_int64()) return a.get_int64() == b.get_int64();
  if (a.is_uint64() && b.is_uint64()) return a.get_uint64() == b.get_uint64();
  const auto& signed_value = a.is_int64() ? a : b;
  const auto& unsigned_value = a.is_int64() ? b : a;
  return signed_value.get_int64() >= 0 &&
         static_cast<std::uint64_t>(signed_value.get_int64()) == unsigned_value.get_uint64();
}

}  // namespace

std::string to_json_indented(const json::value& value, std::size_t expected_size) {
  return write(value, Layout::kIndented, expected_size);
}
std::string to_json_compact(const json::value& value, std::size_t expected_size) {
  return write(value, Layout::kCompact, expected_size);
}
void write_json_indented(const json::object& value, const TextSink& put, std::size_t piece_size) {
  std::string out;
  out.reserve(piece_size + piece_size / 8);
  Pieces pieces{put, piece_size};
  write_object(out, value, Layout::kIndented, 0, &pieces);
  if (!out.empty()) put(out);
}

std::string to_json_indented(const json::object& value, std::size_t expected_size) {
  return write(value, Layout::kIndented, expected_size);
}
std::string to_json_compact(const json::object& value, std::size_t expected_size) {
  return write(value, Layout::kCompact, expected_size);
}

json::value JsonText::read() const {
  std::optional<json::value> value = parse_json(compact);
  if (!value) throw std::logic_error("a compact answer that is not JSON");
  return std::move(*value);
}
std::string to_json_spaced(const json::value& value) { return write(value, Layout::kSpaced); }

bool json_equal(const json::value& a, const json::value& b) {
  if (is_number(a) && is_number(b)) return numbers_equal(a, b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::kind::array: {
      const auto& x = a.get_array();
      const auto& y = b.get_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!json_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case json::kind::object:
      return json_equal(a.get_object(), b.get_object());
    default:
      return a == b;
  }
}

bool json_equal(const json::object& x, const json::object& y) {
  if (x.size() != y.size()) return false;
  for (const auto& member : x) {
    const json::value* other = y.if_contains(member.key());
    if (other == nullptr || !json_equal(member.value(), *other)) return false;
  }
  return true;
}

bool json_same_text(const json::value& a, const json::value& b) {
  if (a.kind() != b.kind()) {
    // A non-negative whole number reads as either integer kind; both write alike.
    return (a.is_int64() || a.is_uint64()) && (b.is_int64() || b.is_uint64()) &&
           numbers_equal(a, b);
  }
  switch (a.kind()) {
    case json::kind::double_:
      return std::bit_cast<std::uint64_t>(a.get_double()) ==
             std::bit_cast<std::uint64_t>(b.get_double());
    case json::kind::array: {
      const json::array& x = a.get_array();
      const json::array& y = b.get_array();
      return std::equal(
          x.begin(), x.end(), y.begin(), y.end(),
          [](const json::value& p, const json::value& q) { return json_same_text(p, q); });
    }
    case json::kind::object:
      return json_same_text(a.get_object(), b.get_object());
    default:
      return a == b;
  }
}

bool json_same_text(const json::object& x, const json::object& y) {
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](const json::key_value_pair& p, const json::key_value_pair& q) {
                      return p.key() == q.key() && json_same_text(p.value(), q.value());
                    });
}

}  // namespace quillmoor::core
