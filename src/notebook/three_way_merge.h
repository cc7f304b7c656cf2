// Merging two versions of the notebook that were both changed since a common
// version (this program's edits and another writer's: a sync tool, a restore by
// hand). Records are matched by id and merged field by field: a change on one
// side is taken; a record deleted on one side and unchanged on the other goes; a
// record added on either side stays. The same field changed differently on both
// sides is a conflict, settled the same way whichever side merges (so two
// computers that each merge reach the same notebook): the record changed later
// (its `updated_at`, where records have one) wins, else the larger value as text;
// the losing value is reported for a conflict copy. A memo changed on both sides keeps both texts.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json.h"

namespace quillmoor::notebook {

struct MergeConflict {
  std::string path;  // e.g. "todos/<id>/text" or "theme"
  json::value kept;
  json::value lost;
  bool ours_lost = false;  // the first version given lost this field
};

struct MergeResult {
  json::object merged;
  std::vector<MergeConflict> conflicts;
};

// The line that separates the two texts of a memo changed on both sides.
inline constexpr const char* MEMO_SEPARATOR = "\n\n———— 另一份备忘录（另一处的修改）————\n\n";

MergeResult merge_notebooks(const json::object& base, const json::object& ours,
                            const json::object& theirs);

// The ids of a notebook's records, by the name of their list ("todos" → ids), each id
// as its JSON text.
using RecordIds = std::unordered_map<std::string, std::unordered_set<std::string>>;
void collect_record_ids(const json::object& document, RecordIds& into);

// The records of a stray copy of the notebook (a sync tool's conflict copy, whose
// own common version is unknown) that neither `ours` has nor any version in `seen`
// (what this computer held before: a record it deleted stays deleted): added to the
// end of their list in `ours`. Nothing else of the copy is taken, so an older copy
// can neither undo a change nor bring back a deleted record. Answers how many
// records were added.
std::size_t add_records_only_in(json::object& ours, const RecordIds& seen,
                                const json::object& copy);

}  // namespace quillmoor::notebook
