/*
 * Tests undo of an assistant action. undo_snapshot takes the notebook before the action, and
 * undo_record compares it with the notebook after, keeping only the arrays that changed.
 * apply_undo_record applies that record to the notebook as it is now, putting back what the action
 * changed while keeping later user edits. UndoRing keeps records under tokens in a file; only the
 * record survives a reload.
 */
#include "assistant/undo_record.h"

#include <gtest/gtest.h>

#include "assistant/action_execution.h"
#include "support/test_support.h"

namespace quillmoor::assistant {
namespace {

using quillmoor::testing::js;

// Parses JSON text and takes it as an object; every text used here is an object.
json::object doc(const char* text) { return js(text).as_object(); }

// Each case: the notebook before the action, after it, what the user changed
// since (the document undo meets), and the document undo must give.
struct UndoCase {
  const char* name;
  const char* before;
  const char* after;
  const char* since;
  const char* want;
};

TEST(UndoRecord, PutsBackWhatTheActionChangedAndKeepsLaterChanges) {
  for (const UndoCase& c : {
           UndoCase{
               "an added task goes, nothing since",
               R"({"todos": [{"_id": "a", "text": "A"}], "work_records": [], "projects": []})",
               R"({"todos": [{"_id": "n", "text": "N"}, {"_id": "a", "text": "A"}],
                        "work_records": [], "projects": []})",
               R"({"todos": [{"_id": "n", "text": "N"}, {"_id": "a", "text": "A"}],
                        "work_records": [], "projects": []})",
               R"({"todos": [{"_id": "a", "text": "A"}], "work_records": [], "projects": []})"},
           UndoCase{"an added task goes, one the user added since stays in its place",
                    R"({"todos": [{"_id": "a", "text": "A"}], "work_records": [], "projects": []})",
                    R"({"todos": [{"_id": "a", "text": "A"}, {"_id": "n", "text": "N"}],
                        "work_records": [], "projects": []})",
                    R"({"todos": [{"_id": "u", "text": "U"}, {"_id": "a", "text": "A"},
                                  {"_id": "n", "text": "N"}], "work_records": [], "projects": []})",
                    R"({"todos": [{"_id": "u", "text": "U"}, {"_id": "a", "text": "A"}],
                        "work_records": [], "projects": []})"},
           UndoCase{"an edited task and a deleted project come back; a later edit elsewhere stays",
                    R"({"todos": [{"_id": "a", "text": "A"}, {"_id": "b", "text": "B"}],
                        "work_records": [], "projects": [{"id": "p", "name": "P"}]})",
                    R"({"todos": [{"_id": "a", "text": "A2"}, {"_id": "b", "text": "B"}],
                        "work_records": [], "projects": []})",
                    R"({"todos": [{"_id": "a", "text": "A2"}, {"_id": "b", "text": "B later"}],
                        "work_records": [], "projects": []})",
                    R"({"todos": [{"_id": "a", "text": "A"}, {"_id": "b", "text": "B later"}],
                        "work_records": [], "projects": [{"id": "p", "name": "P"}]})"},
           UndoCase{"records without ids are put back whole",
                    R"({"todos": [], "work_records": [{"content": "x"}], "projects": []})",
                    R"({"todos": [], "work_records": [{"content": "x"}, {"content": "y"}],
                        "projects": []})",
                    R"({"todos": [], "work_records": [{"content": "z"}], "projects": []})",
                    R"({"todos": [], "work_records": [{"content": "x"}], "projects": []})"},
           UndoCase{"numeric ids are told from text ids",
                    R"({"todos": [], "work_records": [{"id": 1, "c": "one"}], "projects": []})",
                    R"({"todos": [], "work_records": [{"id": 1, "c": "one"}, {"id": "1", "c": "x"}],
                        "projects": []})",
                    R"({"todos": [], "work_records": [{"id": 1, "c": "one"}, {"id": "1", "c": "x"}],
                        "projects": []})",
                    R"({"todos": [], "work_records": [{"id": 1, "c": "one"}], "projects": []})"},
       }) {
    // The snapshot comes from before, the record is built against after, and the record is applied
    // to since.
    const json::object record = undo_record(undo_snapshot(doc(c.before)), doc(c.after));
    json::object document = doc(c.since);
    apply_undo_record(document, record);
    EXPECT_EQ(document, doc(c.want)) << c.name;
  }
}

TEST(UndoRecord, NamesOnlyTheArraysTheActionChanged) {
  const json::object before = doc(R"({"todos": [{"_id": "a"}], "projects": [{"id": "p"}]})");
  const json::object after =
      doc(R"({"todos": [{"_id": "a", "done": true}], "projects": [{"id": "p"}]})");
  const json::object record = undo_record(undo_snapshot(before), after);
  EXPECT_TRUE(record.contains("todos"));
  EXPECT_FALSE(record.contains("projects"));
  EXPECT_FALSE(record.contains("work_records"));
}

// store returns a token for each snapshot and record pair, and take removes one. A ring opened
// later on the same file no longer finds the taken token but finds the rest.
TEST(UndoRing, KeepsItsTokensAcrossARestartAndForgetsAUsedOne) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "undo.json";
  std::string first, second;
  {
    UndoRing ring(file);
    first = ring.store({json::object{{"todos", json::array()}}, json::object{{"n", 1}}});
    second = ring.store({json::object{{"todos", json::array()}}, json::object{{"n", 2}}});
    EXPECT_TRUE(ring.take(first));
  }
  UndoRing again(file);
  EXPECT_FALSE(again.find(first));
  ASSERT_TRUE(again.find(second));
  // The snapshot stays with the run that took it; the record is what a later run has.
  EXPECT_FALSE(again.find(second)->snapshot);
  EXPECT_EQ(again.find(second)->record, (json::object{{"n", 2}}));

  // A file that is not JSON makes the ring start empty, and store still returns a token. A ring
  // opened afterwards does not find the old token, so the store rewrote the file without it.
  testing::write_text(file, "{not json");
  UndoRing broken(file);
  EXPECT_FALSE(broken.find(second));
  EXPECT_FALSE(broken.store({std::nullopt, json::object{{"n", 3}}}).empty());
  EXPECT_EQ(UndoRing(file).find(second), nullptr);
}

}  // namespace
}  // namespace quillmoor::assistant
