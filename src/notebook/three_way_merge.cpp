/*
 * Merges two changed versions of the notebook against their common version, and folds new records
 * from a stray copy into the notebook. Merger::merge walks the three JSON trees together,
 * descending into objects member by member and into lists of records matched by id. Any
 * disagreement it cannot resolve goes to settle, which picks a winner by value rather than by side
 * and appends the loser to conflicts. collect_record_ids and add_records_only_in match records
 * through record_id, which reads "_id" before "id".
 */
#include "notebook/three_way_merge.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/json_rules.h"

namespace quillmoor::notebook {

namespace {

// One side's value of a member: nothing when the member is absent.
using Side = std::optional<json::value>;

Side member_of(const json::object* holder, std::string_view key) {
  if (holder == nullptr) return std::nullopt;
  const json::value* value = core::member(*holder, key);
  return value != nullptr ? Side(*value) : std::nullopt;
}

std::string text_of(const Side& side) { return side ? json::serialize(*side) : std::string(); }

// Which side wins a conflict inside a record: the one changed later, when both
// records say when.
enum class Prefer { none, ours, theirs };

class Merger {
 public:
  std::vector<MergeConflict> conflicts;

  Side merge(const std::string& path, const Side& base, const Side& ours, const Side& theirs,
             Prefer prefer) {
    // Any case where at most one side changed ends here, taking that side's value or absence. Base
    // 1, ours 1, theirs 2 gives 2; a member absent from ours while theirs still equals base gives
    // absent, which deletes it.
    if (ours == theirs) return ours;
    if (ours == base) return theirs;
    if (theirs == base) return ours;
    // Changed on both sides, differently.
    if (ours && theirs && ours->is_object() && theirs->is_object()) {
      // A missing or non-object base leaves every member without a base value, so members that
      // differ become conflicts.
      const json::object* was = base && base->is_object() ? &base->get_object() : nullptr;
      return json::value(
          merge_objects(path, was, ours->get_object(), theirs->get_object(), prefer));
    }
    if (ours && theirs && ours->is_array() && theirs->is_array()) {
      const json::array empty;
      const json::array& was = base && base->is_array() ? base->get_array() : empty;
      if (std::optional<json::array> records =
              merge_records(path, was, ours->get_array(), theirs->get_array())) {
        return json::value(std::move(*records));
      }
    }
    // Only the top-level memo is joined, smaller text first, so the result does not depend on
    // which side is ours.
    if (path == "memo" && ours && theirs && ours->is_string() && theirs->is_string()) {
      // Both texts stay, in an order both computers agree on.
      std::string first(ours->get_string()), second(theirs->get_string());
      if (second < first) std::swap(first, second);
      return json::value(first + MEMO_SEPARATOR + second);
    }
    // A record deleted on one side and changed on the other stays, changed.
    if (!ours || !theirs) return ours ? ours : theirs;
    return settle(path, ours, theirs, prefer);
  }

 private:
  Side settle(const std::string& path, const Side& ours, const Side& theirs, Prefer prefer) {
    // Without a preference, the value whose serialized text sorts higher wins, whichever side is
    // passed first.
    bool ours_wins =
        prefer == Prefer::ours || (prefer == Prefer::none && text_of(ours) > text_of(theirs));
    const Side& kept = ours_wins ? ours : theirs;
    const Side& lost = ours_wins ? theirs : ours;
    conflicts.push_back({path, *kept, *lost, !ours_wins});
    return kept;
  }

  json::object merge_objects(const std::string& path, const json::object* base,
                             const json::object& ours, const json::object& theirs, Prefer prefer) {
    // A preference from an enclosing record is kept. Otherwise two different, non-empty updated_at
    // texts decide it by text order, for every conflict inside this object and its nested objects.
    if (prefer == Prefer::none) {
      const std::string our_time = core::text_or_default(ours, "updated_at", "");
      const std::string their_time = core::text_or_default(theirs, "updated_at", "");
      if (!our_time.empty() && !their_time.empty() && our_time != their_time) {
        prefer = our_time > their_time ? Prefer::ours : Prefer::theirs;
      }
    }
    json::object out;
    auto take = [&](std::string_view key) {
      if (out.contains(key)) return;
      // The last save of either side is the later one.
      if (path.empty() && key == "last_saved") {
        out[key] = std::max(core::text_or_default(ours, "last_saved", ""),
                            core::text_or_default(theirs, "last_saved", ""));
        return;
      }
      const std::string where = path.empty() ? std::string(key) : path + "/" + std::string(key);
      Side merged = merge(where, member_of(base, key), member_of(&ours, key),
                          member_of(&theirs, key), prefer);
      if (merged) out[key] = std::move(*merged);
    };
    // Members come in ours's order, then those only theirs has. Keys left only in base are never
    // visited, so a member removed on both sides stays removed.
    for (const auto& member : ours) take(member.key());
    for (const auto& member : theirs) take(member.key());
    return out;
  }

  // Whether every record of `records` has its own `field` (none does in an empty list).
  static bool keyed_by(const json::array& records, const char* field) {
    // Ids are compared by serialized text, so the string "7" and the number 7 differ; a repeated
    // id makes the list unkeyed.
    std::unordered_set<std::string> seen;
    for (const json::value& record : records) {
      const json::object* fields = record.if_object();
      const json::value* id = fields ? core::member(*fields, field) : nullptr;
      if (id == nullptr || !(id->is_string() || id->is_number()) ||
          !seen.insert(json::serialize(*id)).second) {
        return false;
      }
    }
    return true;
  }

  std::optional<json::array> merge_records(const std::string& path, const json::array& base,
                                           const json::array& ours, const json::array& theirs) {
    // Tasks are told apart by "_id", the other records by "id".
    std::optional<std::string> field;
    // A name must key all three lists; when neither does, merge settles the two lists as whole
    // values.
    for (const char* name : {"_id", "id"}) {
      if (keyed_by(base, name) && keyed_by(ours, name) && keyed_by(theirs, name)) {
        field = name;
        break;
      }
    }
    if (!field) return std::nullopt;
    auto index = [&](const json::array& records) {
      std::unordered_map<std::string, const json::value*> by_id;
      for (const json::value& record : records) {
        by_id[json::serialize(record.get_object().at(*field))] = &record;
      }
      return by_id;
    };
    const auto was = index(base), mine = index(ours), other = index(theirs);
    auto side = [](const auto& by_id, const std::string& id) {
      auto it = by_id.find(id);
      return it == by_id.end() ? Side() : Side(*it->second);
    };
    json::array out;
    std::unordered_set<std::string> placed;
    auto place = [&](const std::string& id) {
      if (!placed.insert(id).second) return;
      // Ids are kept as their JSON text; a text id is named without its quotes.
      const std::string name =
          id.size() >= 2 && id.front() == '"' ? id.substr(1, id.size() - 2) : id;
      Side merged =
          merge(path + "/" + name, side(was, id), side(mine, id), side(other, id), Prefer::none);
      if (merged) out.push_back(std::move(*merged));
    };
    // This side's order, with the records only the other side has after the
    // record they follow there.
    std::unordered_map<std::string, std::vector<std::string>> after;
    std::vector<std::string> leading;
    std::string previous;
    for (const json::value& record : theirs) {
      const std::string id = json::serialize(record.get_object().at(*field));
      // Only records new on theirs, absent from both ours and base, are queued. Any other record
      // becomes the anchor, so a new record follows the nearest earlier record that theirs shares.
      if (!mine.contains(id) && !was.contains(id)) {
        if (previous.empty()) {
          leading.push_back(id);
        } else {
          after[previous].push_back(id);
        }
      } else {
        previous = id;
      }
    }
    // Example: base [A, B], ours [B, A], theirs [A, C, B] queues C after A, so the output is B, A,
    // C.
    for (const std::string& id : leading) place(id);
    std::function<void(const std::string&)> with_followers = [&](const std::string& id) {
      place(id);
      if (auto it = after.find(id); it != after.end()) {
        for (const std::string& next : it->second) place(next);
      }
    };
    for (const json::value& record : ours) {
      with_followers(json::serialize(record.get_object().at(*field)));
    }
    // Records this side deleted that the other side changed, and the followers of
    // records gone on this side.
    for (const json::value& record : theirs) {
      with_followers(json::serialize(record.get_object().at(*field)));
    }
    return out;
  }
};

}  // namespace

MergeResult merge_notebooks(const json::object& base, const json::object& ours,
                            const json::object& theirs) {
  Merger merger;
  // The whole documents merge with an empty path, so top-level members are named by key alone.
  Side merged =
      merger.merge("", json::value(base), json::value(ours), json::value(theirs), Prefer::none);
  MergeResult result;
  result.merged = merged && merged->is_object() ? merged->get_object() : ours;
  result.conflicts = std::move(merger.conflicts);
  return result;
}

namespace {

// A record's id as text: tasks are told apart by "_id", the other records by "id".
std::optional<std::string> record_id(const json::value& record) {
  const json::object* fields = record.if_object();
  if (fields == nullptr) return std::nullopt;
  // "_id" wins when a record has both names, and only text or number ids count; any other record
  // has no id.
  for (const char* name : {"_id", "id"}) {
    const json::value* id = core::member(*fields, name);
    if (id != nullptr && (id->is_string() || id->is_number())) return json::serialize(*id);
  }
  return std::nullopt;
}

}  // namespace

void collect_record_ids(const json::object& document, RecordIds& into) {
  for (const auto& [key, value] : document) {
    if (!value.is_array()) continue;
    std::unordered_set<std::string>* ids = nullptr;
    for (const json::value& record : value.get_array()) {
      std::optional<std::string> id = record_id(record);
      if (!id) continue;
      // An entry for a list is made only once one of its records has an id, so lists of plain
      // values leave no empty set.
      if (ids == nullptr) ids = &into[std::string(key)];
      ids->insert(std::move(*id));
    }
  }
}

std::size_t add_records_only_in(json::object& ours, const RecordIds& seen,
                                const json::object& copy) {
  RecordIds known;
  collect_record_ids(ours, known);
  std::size_t added = 0;
  for (const auto& [key, value] : copy) {
    if (!value.is_array()) continue;
    json::value* mine = ours.if_contains(key);
    if (mine != nullptr && !mine->is_array()) continue;
    const auto was = seen.find(std::string(key));
    std::unordered_set<std::string>& here = known[std::string(key)];
    for (const json::value& record : value.get_array()) {
      const std::optional<std::string> id = record_id(record);
      // Skipped are records without an id, ids this computer held before under the same list name,
      // and ids already in ours or already added from earlier in the copy.
      if (!id || (was != seen.end() && was->second.contains(*id)) || !here.insert(*id).second) {
        continue;
      }
      // The list is created in ours only with its first added record, so a copy with nothing new
      // leaves ours untouched.
      if (mine == nullptr) mine = &(ours[key] = json::array());
      mine->as_array().push_back(record);
      ++added;
    }
  }
  return added;
}

}  // namespace quillmoor::notebook
