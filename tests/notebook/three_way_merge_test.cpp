/*
 * Tests `merge_notebooks`, which takes a base, an "ours" and a "theirs" notebook object and
 * returns a `MergeResult` holding the merged object and a list of `MergeConflict` entries (path,
 * kept value, lost value, `ours_lost`). A table of hand-written cases covers each kind of change:
 * task lists, single records, settings, the memo and the save time. Each case is also merged with
 * the sides swapped to check that non-list values do not depend on which side is passed first. A
 * seeded random test runs 300 rounds of edit pairs to check that no edit is silently lost. A last
 * test checks that `collect_record_ids` and `add_records_only_in` take only unseen records from a
 * stray copy.
 */
#include "notebook/three_way_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "support/test_support.h"

namespace quillmoor::notebook {
namespace {

using quillmoor::testing::js;

// Parses JSON text with `js` and takes it as an object, so cases are written as literals and
// merged results compare as whole objects.
json::object doc(const char* text) { return js(text).as_object(); }

// One merge scenario. A null `want` means the result is checked by the memo branch below instead
// of by whole-object equality.
struct MergeCase {
  const char* name;
  const char* base;
  const char* ours;
  const char* theirs;
  const char* want;
  // Compared as an ordered vector, so both the set of paths and their order must match; empty
  // means no conflict is expected.
  std::vector<std::string> conflicts;  // the paths reported
};

TEST(ThreeWayMerge, EachKindOfChangeAsBothSidesSeeIt) {
  for (const MergeCase& c : std::vector<MergeCase>{
           {"a task added on each side: both stay, each after the one it followed",
            R"({"todos": [{"_id": "a", "text": "A"}]})",
            R"({"todos": [{"_id": "a", "text": "A"}, {"_id": "o", "text": "O"}]})",
            R"({"todos": [{"_id": "t", "text": "T"}, {"_id": "a", "text": "A"}]})",
            R"({"todos": [{"_id": "t", "text": "T"}, {"_id": "a", "text": "A"},
                          {"_id": "o", "text": "O"}]})",
            {}},
           {"different fields of one record changed on each side",
            R"({"todos": [{"_id": "a", "text": "A", "done": false}]})",
            R"({"todos": [{"_id": "a", "text": "A2", "done": false}]})",
            R"({"todos": [{"_id": "a", "text": "A", "done": true}]})",
            R"({"todos": [{"_id": "a", "text": "A2", "done": true}]})",
            {}},
           {"deleted on one side, unchanged on the other: deleted",
            R"({"work_records": [{"id": "r", "content": "x"}, {"id": "s", "content": "y"}]})",
            R"({"work_records": [{"id": "s", "content": "y"}]})",
            R"({"work_records": [{"id": "r", "content": "x"}, {"id": "s", "content": "y"}]})",
            R"({"work_records": [{"id": "s", "content": "y"}]})",
            {}},
           {"deleted on one side, changed on the other: the change stays",
            R"({"projects": [{"id": "p", "name": "P"}]})",
            R"({"projects": []})",
            R"({"projects": [{"id": "p", "name": "P2"}]})",
            R"({"projects": [{"id": "p", "name": "P2"}]})",
            {}},
           {"the same field changed on both: the record changed later wins",
            R"({"todos": [{"_id": "a", "text": "A", "updated_at": "2026-12-01 09:00:00"}]})",
            R"({"todos": [{"_id": "a", "text": "mine", "updated_at": "2026-12-02 09:00:00"}]})",
            R"({"todos": [{"_id": "a", "text": "theirs", "updated_at": "2026-12-03 09:00:00"}]})",
            R"({"todos": [{"_id": "a", "text": "theirs", "updated_at": "2026-12-03 09:00:00"}]})",
            {"todos/a/text", "todos/a/updated_at"}},
           {"a setting changed on one side is taken; on both, one value wins",
            R"({"theme": "classic", "offwork_time": "18:30"})",
            R"({"theme": "dark", "offwork_time": "18:00"})",
            R"({"theme": "classic", "offwork_time": "19:00"})",
            R"({"theme": "dark", "offwork_time": "19:00"})",
            {"offwork_time"}},
           {"a memo changed on both sides keeps both texts",
            R"({"memo": "原文"})",
            R"({"memo": "我的修改"})",
            R"({"memo": "别处的修改"})",
            nullptr,
            {}},
           {"the later save time is kept",
            R"({"last_saved": "1"})",
            R"({"last_saved": "2026-12-02"})",
            R"({"last_saved": "2026-12-03"})",
            R"({"last_saved": "2026-12-03"})",
            {}},
       }) {
    // Ours is the second argument and theirs the third; the mirrored call below swaps them.
    const MergeResult result = merge_notebooks(doc(c.base), doc(c.ours), doc(c.theirs));
    if (c.want != nullptr) {
      EXPECT_EQ(result.merged, doc(c.want)) << c.name;
    } else {
      // The memo case joins both texts rather than picking one: the expected string is theirs'
      // text, then `MEMO_SEPARATOR`, then ours' text.
      const std::string memo(result.merged.at("memo").as_string());
      EXPECT_EQ(memo, std::string("别处的修改") + MEMO_SEPARATOR + "我的修改") << c.name;
    }
    std::vector<std::string> paths;
    for (const MergeConflict& conflict : result.conflicts) paths.push_back(conflict.path);
    EXPECT_EQ(paths, c.conflicts) << c.name;
    // Either side merging reaches the same values.
    const MergeResult mirrored = merge_notebooks(doc(c.base), doc(c.theirs), doc(c.ours));
    // Only non-array members are compared across the two calls, so the order of records inside
    // lists is not checked for symmetry. A setting changed on both sides must still come out the
    // same whichever side is ours.
    for (const auto& member : result.merged) {
      if (!member.value().is_array()) {
        EXPECT_EQ(mirrored.merged.at(member.key()), member.value()) << c.name;
      }
    }
  }
}

// Both sides change the same field and neither record has `updated_at`. The conflict must name
// theirs' "C" as kept and ours' "B" as lost, with `ours_lost` true.
TEST(ThreeWayMerge, AConflictReportsTheValueThatLost) {
  const MergeResult result = merge_notebooks(doc(R"({"todos": [{"_id": "a", "text": "A"}]})"),
                                             doc(R"({"todos": [{"_id": "a", "text": "B"}]})"),
                                             doc(R"({"todos": [{"_id": "a", "text": "C"}]})"));
  // ASSERT stops the test on a wrong count, so `conflicts[0]` below is never read from an empty
  // vector.
  ASSERT_EQ(result.conflicts.size(), 1u);
  EXPECT_EQ(result.conflicts[0].kept, "C");
  EXPECT_EQ(result.conflicts[0].lost, "B");
  EXPECT_TRUE(result.conflicts[0].ours_lost);
}

// Generated edit pairs: whatever either side did, no edit is lost. A record added
// on either side is there; a field one side changed holds that change unless the
// other side changed it too, and then one of the two holds and the other is
// reported; a record one side deleted is gone unless the other side changed it.
TEST(ThreeWayMerge, NoEditIsLostOverGeneratedEditPairs) {
  // A fixed seed makes all 300 rounds repeat exactly, so a round number printed in a failure
  // message can be rerun.
  std::mt19937 random(20261217);
  const char* fields[] = {"text", "done", "priority"};
  for (int round = 0; round < 300; ++round) {
    // Every round starts from six identical tasks, t0 to t5, so only the generated edits tell the
    // two sides apart.
    json::array base_todos;
    for (int i = 0; i < 6; ++i) {
      base_todos.push_back(json::object{
          {"_id", "t" + std::to_string(i)}, {"text", "base"}, {"done", false}, {"priority", "中"}});
    }
    // This is the ground truth of one side's edits. It holds the resulting list, the deleted ids,
    // each changed (id, field) with its new value, and the added ids.
    struct Edits {
      json::array todos;
      std::set<std::string> deleted;
      std::map<std::pair<std::string, std::string>, json::value> changed;
      std::set<std::string> added;
    };
    // For each task, `random() % 4` picks a branch. A result of 0 sets one field, 1 deletes the
    // task, and 2 or 3 leave it alone. A side therefore never both changes and deletes the same
    // task. A new value is the side's name plus a digit 0 to 2, e.g. "ours1", so the two sides
    // never write equal values.
    auto edit = [&](const char* who) {
      Edits side;
      side.todos = base_todos;
      for (json::value& todo : side.todos) {
        const std::string id(todo.as_object().at("_id").as_string());
        switch (random() % 4) {
          case 0: {
            const char* field = fields[random() % 3];
            json::value value(std::string(who) + std::to_string(random() % 3));
            todo.as_object()[field] = value;
            side.changed[{id, field}] = value;
            break;
          }
          case 1:
            side.deleted.insert(id);
            break;
          default:
            break;
        }
      }
      // Deletions are applied in a second pass, so the first loop never removes elements from the
      // list it is iterating.
      json::array kept;
      for (json::value& todo : side.todos) {
        if (!side.deleted.contains(std::string(todo.as_object().at("_id").as_string()))) {
          kept.push_back(std::move(todo));
        }
      }
      side.todos = std::move(kept);
      // Half the time a new task with an id such as "theirs-new-7" is appended. The id is unique
      // per side and round, so it never collides with a base task or the other side's addition.
      if (random() % 2 == 0) {
        const std::string id = std::string(who) + "-new-" + std::to_string(round);
        side.todos.push_back(json::object{{"_id", id}, {"text", who}});
        side.added.insert(id);
      }
      return side;
    };
    // Both sides draw from the one shared generator, ours first, so the pair of edits is fixed for
    // each round.
    const Edits ours = edit("ours"), theirs = edit("theirs");
    const MergeResult result =
        merge_notebooks(json::object{{"todos", base_todos}}, json::object{{"todos", ours.todos}},
                        json::object{{"todos", theirs.todos}});
    // Merged tasks are keyed by `_id`, so the checks ignore list order.
    std::map<std::string, json::object> merged;
    for (const json::value& todo : result.merged.at("todos").as_array()) {
      merged[std::string(todo.as_object().at("_id").as_string())] = todo.as_object();
    }
    // Each side is checked against the other in turn, so a rule like "change beats delete" is
    // tested in both directions.
    for (const Edits* side : {&ours, &theirs}) {
      const Edits& other = side == &ours ? theirs : ours;
      for (const std::string& id : side->added) EXPECT_TRUE(merged.contains(id)) << round;
      for (const auto& [where, value] : side->changed) {
        const auto& [id, field] = where;
        // A changed task must survive even if the other side deleted it. ASSERT also keeps
        // `merged[id]` below from inserting an empty record for a missing id.
        ASSERT_TRUE(merged.contains(id)) << round << " " << id;
        auto theirs_too = other.changed.find(where);
        // Here only this side changed the field, or both wrote the same value, so the merged task
        // must hold exactly that value.
        if (theirs_too == other.changed.end() || theirs_too->second == value) {
          EXPECT_EQ(merged[id].at(field), value) << round << " " << id << " " << field;
        } else {
          const json::value& kept = merged[id].at(field);
          EXPECT_TRUE(kept == value || kept == theirs_too->second) << round;
          const bool reported = std::any_of(
              result.conflicts.begin(), result.conflicts.end(),
              [&](const MergeConflict& c) { return c.path == "todos/" + id + "/" + field; });
          EXPECT_TRUE(reported) << round << " " << id << " " << field;
        }
      }
      // A task this side deleted stays only if the other side changed it and did not delete it.
      // For example, ours deletes t2 and theirs sets t2's priority, so t2 stays. If both delete
      // it, it is gone.
      for (const std::string& id : side->deleted) {
        const bool changed_elsewhere =
            std::any_of(other.changed.begin(), other.changed.end(),
                        [&](const auto& change) { return change.first.first == id; });
        EXPECT_EQ(merged.contains(id), changed_elsewhere && !other.deleted.contains(id))
            << round << " " << id;
      }
    }
  }
}

// A stray copy (a sync tool's conflict copy) brings only records that neither side
// nor the common version has; everything else of it is older news.
TEST(ThreeWayMerge, AStrayCopyBringsOnlyItsNewRecords) {
  // Not const, because `add_records_only_in` appends the copy's new records to it.
  json::object ours = doc(R"({"memo": "新的", "todos": [{"_id": "a", "text": "改过"}],
                              "projects": [{"id": 1, "name": "P"}]})");
  const json::object base = doc(R"({"todos": [{"_id": "a", "text": "旧"}, {"_id": "gone"}]})");
  const json::object copy = doc(R"({"memo": "旧的",
      "todos": [{"_id": "a", "text": "旧"}, {"_id": "gone"}, {"_id": "new", "text": "副本的"}],
      "projects": [{"id": 1, "name": "P"}, {"id": 2, "name": "Q"}],
      "work_records": [{"id": "r", "content": "记录"}, {"content": "没有编号"}]})");
  // `seen` gets the base's ids here. Only records that are in neither `seen` nor `ours` should be
  // taken from the copy.
  RecordIds seen;
  collect_record_ids(base, seen);
  EXPECT_EQ(add_records_only_in(ours, seen, copy), 3u);
  EXPECT_EQ(ours, doc(R"({"memo": "新的",
      "todos": [{"_id": "a", "text": "改过"}, {"_id": "new", "text": "副本的"}],
      "projects": [{"id": 1, "name": "P"}, {"id": 2, "name": "Q"}],
      "work_records": [{"id": "r", "content": "记录"}]})"));
  // Ours now holds the records added by the first call, so the same copy brings nothing the second
  // time.
  EXPECT_EQ(add_records_only_in(ours, seen, copy), 0u);  // a second time brings nothing
}

}  // namespace
}  // namespace quillmoor::notebook
