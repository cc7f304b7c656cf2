/*
 * Computes and applies compact undo records for the assistant's actions over the arrays named in
 * AGENT_ACTION_DATA_KEYS. undo_record compares each array before and after the action. When every
 * record on both sides carries a distinct id, it stores the before order, only the records the
 * action removed or changed, and the ids the action added; otherwise it stores the whole before
 * array. apply_undo_record rebuilds each recorded array from the document's current one, so
 * records created after the action survive the undo.
 */
#include "assistant/undo_record.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assistant/action_execution.h"
#include "core/json_rules.h"

namespace quillmoor::assistant {

namespace {

// Tasks are told apart by "_id", the other records by "id".
std::string_view id_field(std::string_view key) { return key == "todos" ? "_id" : "id"; }

// The record's id as compact JSON text, or nothing when it has none.
std::optional<std::string> identity(const json::value& record, std::string_view field) {
  // Ids are compared as serialized JSON, so the string "5" and the number 5 count as different
  // records.
  if (!record.is_object()) return std::nullopt;
  const json::value* id = core::member(record.get_object(), field);
  if (id == nullptr || !(id->is_string() || id->is_int64() || id->is_uint64())) return std::nullopt;
  return json::serialize(*id);
}

// Every record's identity, or nothing when one has none or two share one.
std::optional<std::vector<std::string>> identities(const json::array& records,
                                                   std::string_view field) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const json::value& record : records) {
    std::optional<std::string> id = identity(record, field);
    // A missing id or a repeated one makes the caller fall back to storing the whole array.
    if (!id || !seen.insert(*id).second) return std::nullopt;
    ids.push_back(std::move(*id));
  }
  return ids;
}

const json::array& array_at(const json::object& holder, std::string_view key) {
  static const json::array empty;
  const json::value* stored = core::member(holder, key);
  return stored != nullptr && stored->is_array() ? stored->get_array() : empty;
}

json::object changed_records(const json::array& before, const json::array& after,
                             std::string_view key) {
  const std::string_view field = id_field(key);
  std::optional<std::vector<std::string>> before_ids = identities(before, field);
  std::optional<std::vector<std::string>> after_ids = identities(after, field);
  // Fallback for when either side cannot be matched by id: undoing then replaces the array with
  // the before copy, which drops anything added since.
  if (!before_ids || !after_ids) return json::object{{"whole", before}};

  std::unordered_map<std::string, const json::value*> after_by_id;
  for (std::size_t i = 0; i < after.size(); ++i) after_by_id[(*after_ids)[i]] = &after[i];
  json::array order, records, added;
  std::unordered_set<std::string> in_before;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::string& id = (*before_ids)[i];
    order.emplace_back(id);
    in_before.insert(id);
    auto now = after_by_id.find(id);
    // Only records the action deleted or edited are stored; unchanged ones are taken from the
    // document at undo time.
    if (now == after_by_id.end() || *now->second != before[i]) records.push_back(before[i]);
  }
  for (const std::string& id : *after_ids) {
    if (!in_before.contains(id)) added.emplace_back(id);
  }
  return json::object{
      {"order", std::move(order)}, {"records", std::move(records)}, {"added", std::move(added)}};
}

json::array undone_array(const json::array& current, const json::object& change,
                         std::string_view key) {
  if (const json::value* whole = core::member(change, "whole")) return whole->as_array();
  const std::string_view field = id_field(key);
  std::unordered_map<std::string, const json::value*> earlier;
  for (const json::value& record : change.at("records").as_array()) {
    if (std::optional<std::string> id = identity(record, field)) earlier[*id] = &record;
  }
  std::unordered_set<std::string> added;
  for (const json::value& id : change.at("added").as_array()) {
    added.insert(std::string(id.as_string()));
  }
  std::unordered_map<std::string, const json::value*> now;
  std::unordered_set<std::string> ordered;
  for (const json::value& id : change.at("order").as_array()) {
    ordered.insert(std::string(id.as_string()));
  }

  // Records made since the action stay, at their place as near as it can be kept.
  std::vector<std::pair<std::size_t, const json::value*>> later;
  // Example: before is [A,B], and the action deletes B and adds C, which gives order [A,B],
  // records [B] and added [C]. If D is created later, the current array is [A,C,D]. Here A goes to
  // now, C is dropped as added, D goes to later at index 2, and the result is [A,B,D].
  for (std::size_t i = 0; i < current.size(); ++i) {
    std::optional<std::string> id = identity(current[i], field);
    if (!id) {
      later.emplace_back(i, &current[i]);
    } else if (ordered.contains(*id)) {
      now[*id] = &current[i];
    } else if (!added.contains(*id)) {
      later.emplace_back(i, &current[i]);
    }
  }
  json::array out;
  // A record stored in the change wins over its current version, so edits made since to a record
  // the action touched are lost; an untouched record that was deleted since stays deleted.
  for (const json::value& id_value : change.at("order").as_array()) {
    const std::string id(id_value.as_string());
    if (auto it = earlier.find(id); it != earlier.end()) {
      out.push_back(*it->second);
    } else if (auto kept = now.find(id); kept != now.end()) {
      out.push_back(*kept->second);
    }
  }
  for (const auto& [index, record] : later) {
    // Indices are positions in the current array, capped at out's size, so a record whose old
    // place no longer exists goes to the end.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(std::min(index, out.size())), *record);
  }
  return out;
}

}  // namespace

json::object undo_record(const json::object& before, const json::object& after) {
  json::object record;
  for (std::string_view key : AGENT_ACTION_DATA_KEYS) {
    const json::array& was = array_at(before, key);
    const json::array& is = array_at(after, key);
    // Arrays the action left equal are not recorded, so applying the record leaves them as they
    // are.
    if (was != is) record[key] = changed_records(was, is, key);
  }
  return record;
}

void apply_undo_record(json::object& document, const json::object& record) {
  for (std::string_view key : AGENT_ACTION_DATA_KEYS) {
    const json::value* change = core::member(record, key);
    if (change == nullptr || !change->is_object()) continue;
    document[key] = undone_array(array_at(document, key), change->get_object(), key);
  }
}

}  // namespace quillmoor::assistant
