/*
 * Shared value rules that normalisers apply to parsed JSON records: truthiness, member lookup,
 * conversion to text, integer and double, tag lists, fixed choices, copies or views of arrays and
 * objects, and rebuilding an object with members replaced. member is the single lookup that every
 * keyed helper goes through. truthy decides when a member counts as present for text_or_default
 * and first_truthy_text. Text conversions lean on trim_unicode and format_double. The only state
 * here is the two static empty containers that the view functions hand out.
 */
#include "core/json_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/messages.h"
#include "core/text.h"
#include "core/user_error.h"

namespace quillmoor::core {

// Falsy are null, false, numeric zero (0.0 and -0.0 alike), and empty strings, arrays and objects;
// a NaN double compares unequal to 0.0 and so counts as true.
bool truthy(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return false;
    case json::kind::bool_:
      return value.get_bool();
    case json::kind::int64:
      return value.get_int64() != 0;
    case json::kind::uint64:
      return value.get_uint64() != 0;
    case json::kind::double_:
      return value.get_double() != 0.0;
    case json::kind::string:
      return !value.get_string().empty();
    case json::kind::array:
      return !value.get_array().empty();
    case json::kind::object:
      return !value.get_object().empty();
  }
  // Reached only if kind() returns a value outside the eight listed cases.
  return false;
}

// A null pointer stands for an absent member and is false, so callers can pass member()'s result
// straight in.
bool truthy(const json::value* value) { return value != nullptr && truthy(*value); }

const json::value* member(const json::object& rec, std::string_view key) {
  return rec.if_contains(json::string_view(key.data(), key.size()));
}

bool truthy_member(const json::object& rec, std::string_view key) {
  return truthy(member(rec, key));
}

// Absent, null, 0 and the text "false" all fail here; only a stored boolean equal to flag passes.
bool member_is_flag(const json::object& rec, std::string_view key, bool flag) {
  const json::value* value = member(rec, key);
  return value != nullptr && value->is_bool() && value->get_bool() == flag;
}

// The comparison is exact and case-sensitive; a number such as 5 never equals the text "5",
// because non-strings are rejected first.
bool member_is_text(const json::object& rec, std::string_view key, std::string_view text) {
  const json::value* value = member(rec, key);
  return value != nullptr && value->is_string() && value->get_string() == text;
}

std::string as_text(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return "";
    case json::kind::bool_:
      return value.get_bool() ? "true" : "false";
    case json::kind::int64:
      return std::to_string(value.get_int64());
    case json::kind::uint64:
      return std::to_string(value.get_uint64());
    case json::kind::double_:
      return format_double(value.get_double());
    case json::kind::string:
      return std::string(value.get_string());
    default:
      return to_json_compact(value);
  }
}

// Falsy members fall back too: with {"n": 0} and def "x" the result is "x", not "0".
std::string text_or_default(const json::object& rec, std::string_view key, std::string_view def) {
  const json::value* value = member(rec, key);
  return truthy(value) ? as_text(*value) : std::string(def);
}

// Keys are tried in the given order and falsy ones are skipped: with keys {"title", "name"} and
// {"title": "", "name": "A"} the result is "A".
std::string first_truthy_text(const json::object& rec, std::initializer_list<std::string_view> keys,
                              std::string_view def) {
  for (std::string_view key : keys) {
    const json::value* value = member(rec, key);
    if (truthy(value)) return as_text(*value);
  }
  return std::string(def);
}

std::string trimmed(std::string_view text) { return trim_unicode(text); }

namespace {

// The double 9223372036854775807.0 rounds to exactly 2^63, one past the int64 maximum, so anything
// at or beyond plus or minus 2^63 saturates (1e19 gives the maximum), and only values strictly
// inside are cast, which keeps the cast defined.
std::int64_t clamp_to_int64(double value) {
  constexpr double kMax = 9223372036854775807.0;
  if (value >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Accepts one optional sign and then ASCII digits only; an empty body ("" or "+") or any other
// character gives nothing, so "12a" is rejected, even when it follows an overflow.
std::optional<std::int64_t> parse_decimal_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once magnitude passes this bound, the next digit would exceed the int64 range anyway, so the
    // flag only marks values that will saturate; digits are still checked after it is set.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Absurdly long numbers saturate rather than wrap.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (overflow || magnitude > kMax) {
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
  auto result = static_cast<std::int64_t>(magnitude);
  // result is at most the int64 maximum here, so negating it cannot overflow;
  // "-9223372036854775808" took the saturating branch and still gives the minimum.
  return negative ? -result : result;
}

}  // namespace

std::optional<std::int64_t> as_integer(const json::value& value) {
  switch (value.kind()) {
    case json::kind::bool_:
      return value.get_bool() ? 1 : 0;
    case json::kind::int64:
      return value.get_int64();
    case json::kind::uint64:
      // Values above the int64 maximum saturate to it instead of wrapping to a negative number.
      return value.get_uint64() >
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(value.get_uint64());
    case json::kind::double_: {
      double d = value.get_double();
      if (!std::isfinite(d)) return std::nullopt;
      // Truncation happens before clamping: -3.7 gives -3, while NaN and infinity give nothing
      // rather than a clamped value.
      return clamp_to_int64(std::trunc(d));
    }
    case json::kind::string:
      // The text is trimmed first, so " 42 " parses as 42; no fraction or exponent is accepted, so
      // "4.0" gives nothing.
      return parse_decimal_integer(trim_unicode(value.get_string()));
    default:
      return std::nullopt;
  }
}

std::optional<double> as_number(const json::value& value) {
  switch (value.kind()) {
    case json::kind::bool_:
      return value.get_bool() ? 1.0 : 0.0;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return value.to_number<double>();
    // One leading plus is dropped because from_chars does not take one; the check after it refuses
    // a second sign or a blank that trimming could not reach, as in "+ 1".
    case json::kind::string: {
      std::string text = trim_unicode(value.get_string());
      std::string_view view = text;
      if (!view.empty() && view.front() == '+') view.remove_prefix(1);
      if (view.empty() || view.front() == '+' || view.front() == ' ') return std::nullopt;
      double result = 0;
      auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), result);
      // The whole text must be consumed: "1.5x" and out-of-range input give nothing.
      if (ec != std::errc() || end != view.data() + view.size()) return std::nullopt;
      return result;
    }
    default:
      return std::nullopt;
  }
}

// Example: [" a ", 3, "", null] gives ["a", "3"]; null becomes "" through as_text and is dropped,
// while a nested array is kept as its compact JSON text.
json::array tag_list(const json::value* value) {
  json::array tags;
  if (value == nullptr || !value->is_array()) return tags;
  for (const auto& item : value->get_array()) {
    std::string tag = trimmed(as_text(item));
    if (!tag.empty()) tags.emplace_back(tag);
  }
  return tags;
}

std::string one_of(const json::value* value, std::initializer_list<std::string_view> allowed,
                   std::string_view def) {
  // A non-string value always yields def, even if its text form would match one of the options.
  if (value != nullptr && value->is_string()) {
    std::string_view text(value->get_string());
    for (std::string_view option : allowed) {
      if (text == option) return std::string(text);
    }
  }
  return std::string(def);
}

// Each returns a copy of the whole container, so changes to it never reach the record.
json::array array_copy(const json::value* value) {
  if (value != nullptr && value->is_array()) return value->get_array();
  return {};
}

json::object object_copy(const json::value* value) {
  if (value != nullptr && value->is_object()) return value->get_object();
  return {};
}

// The static empty array lives for the whole program; otherwise the reference points into value
// and is valid only while value is.
const json::array& array_view(const json::value* value) {
  static const json::array empty;
  return value != nullptr && value->is_array() ? value->get_array() : empty;
}

// Each stored member is looked up among members by key with a linear search, so the cost grows
// with both sizes; a match takes the new value in the stored member's place and is marked placed.
// Example: rec {a:1, b:2} with members [b:3, c:4] gives {a:1, b:3, c:4}. The new values are moved
// out, so the span's values are left moved-from and must not be reused.
json::object with_members(const json::object& rec, std::span<NewMember> members) {
  json::object out;
  out.reserve(rec.size() + members.size());
  std::vector<bool> placed(members.size(), false);
  for (const auto& stored : rec) {
    auto set = std::find_if(members.begin(), members.end(),
                            [&](const NewMember& m) { return m.key == stored.key(); });
    if (set == members.end()) {
      out.emplace(stored.key(), stored.value());
    } else {
      out.emplace(stored.key(), std::move(set->value));
      placed[static_cast<std::size_t>(set - members.begin())] = true;
    }
  }
  // Members with no stored counterpart are appended afterwards, in span order.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!placed[i]) out.emplace(members[i].key, std::move(members[i].value));
  }
  return out;
}

json::object object_or_empty(const json::value& value) {
  return value.is_object() ? value.get_object() : json::object();
}

const json::object& object_view(const json::value& value) {
  static const json::object empty;
  return value.is_object() ? value.get_object() : empty;
}

// The refusal is thrown as UserError; the returned reference points into payload and lives only as
// long as it does.
const json::object& require_object(const json::value& payload) {
  if (!payload.is_object()) throw UserError(messages::BAD_REQUEST);
  return payload.get_object();
}

// Unlike text_or_default, only absence triggers def: a stored null, false or "" is returned as it
// is, copied by value.
json::value stored_or(const json::object& rec, std::string_view key, const json::value& def) {
  const json::value* value = member(rec, key);
  return value != nullptr ? *value : def;
}

}  // namespace quillmoor::core
