/*
 * Compares a list's records by per-record 64-bit fingerprints instead of kept copies.
 * record_prints walks a list once, storing each record's id in order and its fingerprint by id,
 * and marks the snapshot unidentified on a missing or repeated id. record_changes compares two
 * snapshots against the current array and returns only changed or new records, plus the new id
 * order when needed, or the whole list when ids cannot be relied on.
 */
#include "notebook/record_changes.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace quillmoor::notebook {

namespace {

std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
  // The combining step of a 64-bit hash (as in boost::hash_combine, widened).
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4));
}

std::uint64_t text_print(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The kind is mixed in first, so null, false, 0 and "" print differently. Containers mix their
// size after their items, so [[1],2] and [[1,2]] differ. Object members are folded in stored
// order, so reordering keys changes the print.
std::uint64_t print_of(const json::value& value, std::uint64_t seed) {
  seed = mix(seed, static_cast<std::uint64_t>(value.kind()));
  switch (value.kind()) {
    case json::kind::null:
      return seed;
    case json::kind::bool_:
      return mix(seed, value.get_bool() ? 1 : 0);
    case json::kind::int64:
      return mix(seed, static_cast<std::uint64_t>(value.get_int64()));
    case json::kind::uint64:
      return mix(seed, value.get_uint64());
    case json::kind::double_:
      return mix(seed, std::hash<double>{}(value.get_double()));
    case json::kind::string:
      return mix(seed, text_print(value.get_string()));
    case json::kind::array:
      for (const json::value& item : value.get_array()) seed = print_of(item, seed);
      return mix(seed, value.get_array().size());
    case json::kind::object:
      for (const auto& member : value.get_object()) {
        seed = mix(seed, text_print(member.key()));
        seed = print_of(member.value(), seed);
      }
      return mix(seed, value.get_object().size());
  }
  return seed;
}

// "id" wins over "_id". A non-string or empty "id" falls through to "_id", and an empty result
// marks the record as unidentified.
std::string id_of(const json::value& record) {
  if (!record.is_object()) return {};
  for (std::string_view key : {"id", "_id"}) {
    const json::value* id = record.get_object().if_contains(key);
    if (id != nullptr && id->is_string() && !id->get_string().empty()) {
      return std::string(id->get_string());
    }
  }
  return {};
}

}  // namespace

std::uint64_t fingerprint(const json::value& value) { return print_of(value, 0); }

RecordPrints record_prints(const json::array& records) {
  RecordPrints prints;
  prints.ids.reserve(records.size());
  prints.prints.reserve(records.size());
  for (const json::value& record : records) {
    std::string id = id_of(record);
    // emplace keeps the first print for a repeated id, but the id is still pushed, so ids keeps
    // one entry per position.
    if (id.empty() || prints.prints.contains(id)) prints.identified = false;
    prints.prints.emplace(id, fingerprint(record));
    prints.ids.push_back(std::move(id));
  }
  return prints;
}

std::optional<json::object> record_changes(const RecordPrints& before, const RecordPrints& after,
                                           const json::array& records) {
  if (!before.identified || !after.identified) {
    if (before.ids == after.ids && before.prints == after.prints) return std::nullopt;
    return json::object{{"whole", records}};
  }
  json::array changed;
  // records must be the array that after was built from, since after.ids[i] is read for each of
  // its indexes. Example: before [a,b] and after [a,b,c] gives records [c] with no ids. After
  // [b,a] with equal prints gives empty records plus ids [b,a].
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto known = before.prints.find(after.ids[i]);
    if (known == before.prints.end() || known->second != after.prints.at(after.ids[i])) {
      changed.push_back(records[i]);
    }
  }
  // Records only added at the end (the common add) need no new order: the reader
  // appends the records it does not hold, in the order given.
  const bool kept_order = before.ids.size() <= after.ids.size() &&
                          std::equal(before.ids.begin(), before.ids.end(), after.ids.begin());
  if (kept_order && changed.empty()) return std::nullopt;
  json::object change{{"records", std::move(changed)}};
  if (!kept_order) {
    json::array ids;
    ids.reserve(after.ids.size());
    for (const std::string& id : after.ids) ids.emplace_back(id);
    change["ids"] = std::move(ids);
  }
  return change;
}

}  // namespace quillmoor::notebook
