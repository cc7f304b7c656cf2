// What changed in the notebook's record lists between what a reader was last
// shown and now, told by a fingerprint of each record instead of a copy of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace quillmoor::notebook {

// A fingerprint of a value: equal values have equal fingerprints, and a change of
// any member, its order or its type changes it (but for a one in 2^64 chance).
std::uint64_t fingerprint(const json::value& value);

// The records of a list in order, each by its id ("id", else "_id") and fingerprint.
struct RecordPrints {
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::uint64_t> prints;
  // Every record has an id of its own; without that, only the whole list can be told.
  bool identified = true;
};
RecordPrints record_prints(const json::array& records);

// The change of a list from `before` to `records` (whose prints are `after`):
// nothing when it is the same; {"records": [changed or new, in list order]} plus
// "ids" (the new order) when records went or moved or came anywhere but the end
// (new records at the end are appended by the reader as given); {"whole": [...]}
// when the records cannot be told apart by id.
std::optional<json::object> record_changes(const RecordPrints& before, const RecordPrints& after,
                                           const json::array& records);

}  // namespace quillmoor::notebook
