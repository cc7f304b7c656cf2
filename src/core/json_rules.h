// The value rules every normaliser shares: truthiness, text-or-default, as text,
// trimmed, as integer, as number, tag list. One definition each, used everywhere.
#pragma once

#include "core/json.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillmoor::core {

// Absent (nullptr), null, false, zero, "", [] and {} are false; everything else true.
bool truthy(const json::value* value);
bool truthy(const json::value& value);

// The member `key` of `rec`, or nullptr when absent.
const json::value* member(const json::object& rec, std::string_view key);
// Truthiness of a member; an absent key is false.
bool truthy_member(const json::object& rec, std::string_view key);
// Whether a member is exactly the boolean `flag`, not merely truthy or falsy.
bool member_is_flag(const json::object& rec, std::string_view key, bool flag);
// Whether a member is text equal to `text`.
bool member_is_text(const json::object& rec, std::string_view key, std::string_view text);

// A text stays; a whole number becomes its decimal digits; a double its shortest
// form; true/false become "true"/"false"; null becomes ""; arrays and objects
// their compact JSON text.
std::string as_text(const json::value& value);

// The member as text when it is truthy; otherwise the default.
std::string text_or_default(const json::object& rec, std::string_view key, std::string_view def);
// text_or_default whose default is made only when it is needed: new identifiers
// and time stamps cost a system call each.
template <class MakeDefault>
std::string text_or_make(const json::object& rec, std::string_view key, MakeDefault&& make) {
  std::string text = text_or_default(rec, key, "");
  return text.empty() ? std::string(make()) : text;
}

// The first truthy member among `keys` (aliases, first wins) as text; otherwise the default.
std::string first_truthy_text(const json::object& rec, std::initializer_list<std::string_view> keys,
                              std::string_view def);

// Unicode white space removed at both ends.
std::string trimmed(std::string_view text);

// An integer stays; true/false give 1/0; a finite number with a fraction is cut
// toward zero (clamped to the int64 range); text holding a decimal integer, blanks
// around allowed, gives that integer. Anything else gives nothing.
std::optional<std::int64_t> as_integer(const json::value& value);

// Numbers, true/false and numeric text with blanks around it read as a double
// ("nan" and "inf" included). Anything else gives nothing.
std::optional<double> as_number(const json::value& value);

// Each element of an array as text, trimmed; empty results dropped; order and
// duplicates kept. Absent or not an array gives an empty array.
json::array tag_list(const json::value* value);

// One of `allowed` when the value is a text equal to one of them; otherwise the default.
std::string one_of(const json::value* value, std::initializer_list<std::string_view> allowed,
                   std::string_view def);

// A copy of the member when it is an array (object) and truthy; otherwise empty.
json::array array_copy(const json::value* value);
json::object object_copy(const json::value* value);

// The same without a copy: a view of the member's array, or of a shared empty one.
const json::array& array_view(const json::value* value);
// A member that a normaliser sets anew: a text (of any string type) becomes a JSON
// string, anything else the JSON value it makes.
struct NewMember {
  template <class Value>
  NewMember(std::string_view name, Value&& given)
      : key(name), value(made(std::forward<Value>(given))) {}

  std::string_view key;
  json::value value;

 private:
  template <class Value>
  static json::value made(Value&& given) {
    if constexpr (std::is_convertible_v<Value, std::string_view>) {
      return json::value(std::string_view(given));
    } else {
      return json::value(std::forward<Value>(given));
    }
  }
};
// `rec` with `members` set, as a copy of it with each member assigned in turn
// would be: a member `rec` has keeps its place, the others follow in the order
// given, every other member of `rec` is copied. What is set anew is not copied first.
json::object with_members(const json::object& rec, std::span<NewMember> members);

// The value as an object, or an empty object when it is not one.
json::object object_or_empty(const json::value& value);
// The same without a copy: a view of the value's object, or of a shared empty one.
const json::object& object_view(const json::value& value);

// The value of `key` or null when absent (for "as stored" fields, null included).
json::value stored_or(const json::object& rec, std::string_view key, const json::value& def);
// A call's payload as an object; anything else is refused with "请求参数格式不正确".
const json::object& require_object(const json::value& payload);

}  // namespace quillmoor::core
