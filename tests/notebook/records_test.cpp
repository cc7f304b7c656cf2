#include "notebook/records.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/regex.h"

#include "support/test_support.h"

namespace quillmoor::notebook {
namespace {

using quillmoor::testing::js;
using quillmoor::testing::keys_of;

// Matches the whole string only, so text around a stamp fails; it checks the layout, not that the
// date exists.
bool is_time_stamp(const json::value& value) {
  static const core::Regex form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  return value.is_string() && form.matches_whole(value.get_string());
}

// Lower-case hex in 8-4-4-4-12 groups with version digit 4 and a variant digit of 8, 9, a or b,
// the layout of a random UUID.
bool is_new_id(const json::value& value) {
  static const core::Regex form(
      R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
  return value.is_string() && form.matches_whole(value.get_string());
}

const std::vector<std::string> kTodoFields = {
    "id",        "_id",        "title",        "text",    "status", "done",
    "priority",  "created_at", "completed_at", "done_at", "order",  "note",
    "remind_at", "reminded",   "repeat",       "tags",    "pinned", "project_id"};

// ---------------------------------------------------------------- UserProfile

TEST(UserProfile, NewProfileFromNothing) {
  // Non-object inputs and an empty object all give a fresh profile with five fields in this order.
  for (const char* stored : {"{}", "null", "7", "[1,2]", "\"x\""}) {
    json::object user = normalize_user(js(stored));
    EXPECT_EQ(keys_of(user),
              (std::vector<std::string>{"id", "name", "avatar", "created_at", "updated_at"}))
        << stored;
    EXPECT_TRUE(is_new_id(user["id"])) << stored;
    EXPECT_EQ(user["name"], "Quillmoor打工人");
    EXPECT_EQ(user["avatar"], "");
    EXPECT_TRUE(is_time_stamp(user["created_at"]));
    // A new profile takes both stamps from the same moment.
    EXPECT_EQ(user["updated_at"], user["created_at"]);
  }
  // Two calls give different ids, so the id is generated each time rather than fixed.
  EXPECT_NE(normalize_user(js("{}"))["id"], normalize_user(js("{}"))["id"]);
}

TEST(UserProfile, StoredValuesAndDefaults) {
  // A numeric id becomes its decimal text, the name is trimmed, and a missing updated_at takes the
  // stored created_at.
  json::object user =
      normalize_user(js(R"({"id":12,"name":"  小王 ","created_at":"2026-01-02 03:04:05"})"));
  EXPECT_EQ(user["id"], "12");
  EXPECT_EQ(user["name"], "小王");
  EXPECT_EQ(user["updated_at"], "2026-01-02 03:04:05");
}

// ---------------------------------------------------------------- Todo

TEST(Todo, TitleAndIdAliases) {
  // title wins over text unless it is empty, and the chosen value, trimmed and turned into text,
  // goes to both title and text. Likewise id wins over _id unless it is empty, and both fields
  // receive the result.
  struct Case {
    const char* stored;
    const char* title;
    const char* id;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"id":"a","text":"买牛奶"})", "买牛奶", "a"},
           {R"({"id":"a","title":"写周报","text":"旧"})", "写周报", "a"},
           {R"({"id":"a","title":"","text":"旧"})", "旧", "a"},
           {R"({"id":"a","title":"  两端空白 \t"})", "两端空白", "a"},
           {R"({"id":"a","title":42})", "42", "a"},
           {R"({"_id":"b"})", "", "b"},
           {R"({"id":"a","_id":"b"})", "", "a"},
           {R"({"id":"","_id":"b"})", "", "b"},
           {R"({"id":7})", "", "7"},
       }) {
    json::object todo = normalize_todo(js(c.stored));
    EXPECT_EQ(todo["title"], c.title) << c.stored;
    EXPECT_EQ(todo["text"], c.title) << c.stored;
    EXPECT_EQ(todo["id"], c.id) << c.stored;
    EXPECT_EQ(todo["_id"], c.id) << c.stored;
  }
}

TEST(Todo, DoneStatusAndCompletionTime) {
  struct Case {
    const char* stored;
    bool done;
    const char* completed_at;  // nullptr: now
  };
  for (const Case& c : std::vector<Case>{
           {R"({"done":false,"status":"completed","completed_at":"T1","done_at":"T2"})", false, ""},
           {R"({"done":null,"status":"completed"})", false, ""},
           {R"({"status":"completed","completed_at":"T1","done_at":"T2"})", true, "T1"},
           {R"({"status":"completed","completed_at":"","done_at":"T2"})", true, "T2"},
           {R"({"status":"completed"})", true, nullptr},
           {R"({"done":1})", true, nullptr},
           {R"({"done":true,"status":"pending","done_at":"T2"})", true, "T2"},
           {R"({"status":"Completed","completed_at":"T1"})", false, ""},
           {R"({"completed_at":"T1"})", false, ""},
       }) {
    json::object todo = normalize_todo(js(c.stored));
    EXPECT_EQ(todo["done"], c.done) << c.stored;
    EXPECT_EQ(todo["status"], c.done ? "completed" : "pending") << c.stored;
    if (c.completed_at != nullptr) {
      EXPECT_EQ(todo["completed_at"], c.completed_at) << c.stored;
    } else {
      EXPECT_TRUE(is_time_stamp(todo["completed_at"])) << c.stored;
    }
    // done_at always mirrors completed_at, whichever source it came from.
    EXPECT_EQ(todo["done_at"], todo["completed_at"]) << c.stored;
  }
}

TEST(Todo, DoneTodoKeepsItsCompletionTime) {
  json::object stored = normalize_todo(js(R"({"title":"x","status":"completed"})"));
  const json::value first = stored["completed_at"];
  // A completion time filled from the clock must survive later passes rather than move to a newer
  // time.
  for (int round = 0; round < 3; ++round) stored = normalize_todo(stored);
  EXPECT_EQ(stored["completed_at"], first);

  json::object kept = normalize_todo(js(R"({"done":true,"done_at":"2026-01-01 08:00:00"})"));
  // A done_at taken in through the alias stays the completion time across two more passes.
  EXPECT_EQ(normalize_todo(normalize_todo(kept))["completed_at"], "2026-01-01 08:00:00");
}

// Numeric text is trimmed and parsed, 2.7 is cut to 2, and true counts as 1. Text that is no
// number, and null, fall back to the default. 0 is kept as a real value. Negatives give 0 for both
// a stored order and the default (-1 gives 0).
TEST(Todo, Order) {
  struct Case {
    const char* stored;
    std::int64_t default_order;
    std::int64_t order;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"order":-3})", 0, 0},
           {R"({"order":" 4 "})", 0, 4},
           {R"({"order":2.7})", 0, 2},
           {R"({"order":true})", 5, 1},
           {R"({})", 2, 2},
           {R"({"order":0})", 2, 0},
           {R"({"order":"abc"})", 3, 3},
           {R"({"order":null})", 3, 3},
           {R"({})", -1, 0},
       }) {
    EXPECT_EQ(normalize_todo(js(c.stored), c.default_order)["order"], c.order) << c.stored;
  }
  // Without the argument, the default order is 0.
  EXPECT_EQ(normalize_todo(js("{}"))["order"], 0);
}

// priority keeps only the values that survive below and falls back otherwise. repeat keeps weekly,
// monthly or daily, matched case-sensitively, and is none otherwise. A non-string falls back too,
// even an array holding a valid value.
TEST(Todo, ChoicesFallBack) {
  for (auto [stored, want] : {std::pair{R"("高")", "高"},
                              {R"("低")", "低"},
                              {R"("urgent")", "中"},
                              {R"("")", "中"},
                              {R"(["高"])", "中"},
                              {"null", "中"}}) {
    EXPECT_EQ(normalize_todo(js(std::string(R"({"priority":)") + stored + "}"))["priority"], want)
        << stored;
  }
  for (auto [stored, want] : {std::pair{R"("weekly")", "weekly"},
                              {R"("monthly")", "monthly"},
                              {R"("daily")", "daily"},
                              {R"("yearly")", "none"},
                              {R"("Daily")", "none"},
                              {R"(1)", "none"}}) {
    EXPECT_EQ(normalize_todo(js(std::string(R"({"repeat":)") + stored + "}"))["repeat"], want)
        << stored;
  }
}

TEST(Todo, TagsAndFlags) {
  // Tags are trimmed, empty ones are dropped, a number becomes its text and duplicates are kept.
  // "yes" makes pinned true, 0 makes reminded false, a null note becomes empty text, and a numeric
  // project_id becomes its text.
  json::object todo = normalize_todo(js(
      R"({"tags":["  周报 ","",5,"周报"],"pinned":"yes","reminded":0,"note":null,"project_id":9})"));
  EXPECT_EQ(todo["tags"], js(R"(["周报","5","周报"])"));
  EXPECT_EQ(todo["pinned"], true);
  EXPECT_EQ(todo["reminded"], false);
  EXPECT_EQ(todo["note"], "");
  EXPECT_EQ(todo["project_id"], "9");
  // A tags value that is not an array becomes an empty array.
  EXPECT_EQ(normalize_todo(js(R"({"tags":"周报"})"))["tags"], json::array());
}

TEST(Todo, NotAnObjectGivesDefaults) {
  for (const char* stored : {"7", "\"买菜\"", "null", "[1]"}) {
    json::object todo = normalize_todo(js(stored), 4);
    EXPECT_EQ(keys_of(todo), kTodoFields) << stored;
    EXPECT_TRUE(is_new_id(todo["id"])) << stored;
    EXPECT_EQ(todo["title"], "");
    EXPECT_EQ(todo["done"], false);
    EXPECT_EQ(todo["priority"], "中");
    EXPECT_EQ(todo["order"], 4);
    EXPECT_EQ(todo["repeat"], "none");
    EXPECT_TRUE(is_time_stamp(todo["created_at"]));
  }
}

// ---------------------------------------------------------------- WorkRecord

TEST(WorkRecord, TimeAliasFillsCreatedAndUpdated) {
  // A missing created_at takes time, updated_at follows created_at, and content is trimmed.
  json::object record =
      normalize_work_record(js(R"({"time":"2026-03-04 09:00:00","content":" 开会 "})"));
  EXPECT_EQ(record["created_at"], "2026-03-04 09:00:00");
  EXPECT_EQ(record["updated_at"], "2026-03-04 09:00:00");
  EXPECT_EQ(record["time"], "2026-03-04 09:00:00");
  EXPECT_EQ(record["content"], "开会");

  // When both are stored, created_at wins and time is rewritten from it, while updated_at keeps
  // its own value. An empty project_id is filled from project.
  json::object both = normalize_work_record(
      js(R"({"created_at":"A","time":"B","updated_at":"C","project":"p2","project_id":""})"));
  EXPECT_EQ(both["created_at"], "A");
  EXPECT_EQ(both["time"], "A");
  EXPECT_EQ(both["updated_at"], "C");
  EXPECT_EQ(both["project_id"], "p2");
}

TEST(WorkRecord, DefaultsAndCopies) {
  json::object record = normalize_work_record(js("{}"));
  // The work record's fields, in the order they are appended when missing.
  EXPECT_EQ(keys_of(record),
            (std::vector<std::string>{"id", "content", "created_at", "updated_at", "time", "tags",
                                      "category", "project_id", "attachments", "ai_analysis"}));
  EXPECT_TRUE(is_new_id(record["id"]));
  EXPECT_TRUE(is_time_stamp(record["created_at"]));
  EXPECT_EQ(record["updated_at"], record["created_at"]);
  EXPECT_EQ(record["category"], "未分类");

  // attachments must be an array and ai_analysis an object; both are copied as they are, even an
  // array item that is a bare number.
  json::object copied = normalize_work_record(js(
      R"({"attachments":[{"path":"a.png"},3],"ai_analysis":{"summary":"ok"},"category":"会议"})"));
  EXPECT_EQ(copied["attachments"], js(R"([{"path":"a.png"},3])"));
  EXPECT_EQ(copied["ai_analysis"], js(R"({"summary":"ok"})"));
  EXPECT_EQ(copied["category"], "会议");

  // A value of the wrong kind is replaced by an empty array or an empty object.
  json::object wrong = normalize_work_record(js(R"({"attachments":"a.png","ai_analysis":[1]})"));
  EXPECT_EQ(wrong["attachments"], json::array());
  EXPECT_EQ(wrong["ai_analysis"], json::object());
}

// ---------------------------------------------------------------- Project

json::value tasks_done(std::size_t done, std::size_t total) {
  // Builds a task list whose first `done` entries are done and the rest not.
  json::array tasks;
  for (std::size_t i = 0; i < total; ++i) tasks.push_back(json::object{{"done", i < done}});
  return tasks;
}

// With sub-tasks present, progress comes from their done share and replaces the stored 99, and
// taskCount becomes the list length instead of the stored 3. Ties go to the even neighbour: 1 of 8
// is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
TEST(Project, ProgressFromSubTasksRoundsHalfToEven) {
  struct Case {
    std::size_t done, total;
    std::int64_t percent;
  };
  for (const Case& c : std::vector<Case>{{1, 8, 12},
                                         {3, 8, 38},
                                         {5, 8, 62},
                                         {7, 8, 88},
                                         {2, 3, 67},
                                         {11, 40, 28},
                                         {23, 40, 57},
                                         {1, 2, 50},
                                         {0, 4, 0},
                                         {4, 4, 100}}) {
    json::object project = normalize_project(
        json::object{{"tasks", tasks_done(c.done, c.total)}, {"progress", 99}, {"taskCount", 3}});
    EXPECT_EQ(project["progress"], c.percent) << c.done << " of " << c.total;
    EXPECT_EQ(project["taskCount"], static_cast<std::int64_t>(c.total));
  }
}

TEST(Project, StoredProgressAndCountsWithoutSubTasks) {
  struct Case {
    const char* stored;
    std::int64_t progress, task_count, milestone_count;
  };
  // Without sub-tasks the stored progress is kept, clamped to 0..100, with text trimmed and
  // parsed, 57.9 cut to 57 and unparsable text giving 0. An empty task list counts as none, so the
  // stored taskCount of 6 stays. A non-empty milestones list sets milestoneCount (3 beats 10);
  // otherwise the stored count is kept, with negatives giving 0.
  for (const Case& c : std::vector<Case>{
           {R"({"progress":150})", 100, 0, 0},
           {R"({"progress":-5})", 0, 0, 0},
           {R"({"progress":" 42 ","taskCount":"3"})", 42, 3, 0},
           {R"({"progress":57.9,"taskCount":-2})", 57, 0, 0},
           {R"({"progress":"lots","taskCount":null})", 0, 0, 0},
           {R"({"tasks":[],"taskCount":6,"milestoneCount":4})", 0, 6, 4},
           {R"({"milestones":["a","b","c"],"milestoneCount":10})", 0, 0, 3},
           {R"({"milestones":[],"milestoneCount":4})", 0, 0, 4},
           {R"({"milestones":"soon","milestoneCount":-1})", 0, 0, 0},
       }) {
    json::object project = normalize_project(js(c.stored));
    EXPECT_EQ(project["progress"], c.progress) << c.stored;
    EXPECT_EQ(project["taskCount"], c.task_count) << c.stored;
    EXPECT_EQ(project["milestoneCount"], c.milestone_count) << c.stored;
  }
}

TEST(Project, TextFieldsStatusAndTimes) {
  // name and description are trimmed, but target copied into goal keeps its blanks, and a missing
  // created_at takes updated_at.
  json::object project = normalize_project(
      js(R"({"name":" 官网 ","description":"\t改版 ","target":"  上线 ","status":"已完成",
             "updated_at":"2026-02-02 10:00:00"})"));
  EXPECT_EQ(project["name"], "官网");
  EXPECT_EQ(project["description"], "改版");
  EXPECT_EQ(project["goal"], "  上线 ");
  EXPECT_EQ(project["status"], "规划中");
  EXPECT_EQ(project["created_at"], "2026-02-02 10:00:00");

  // status keeps only the two values that map to themselves here; anything else, including the
  // stored value above, becomes the same default.
  for (auto [stored, want] :
       {std::pair{"进行中", "进行中"}, {"规划中", "规划中"}, {"done", "规划中"}}) {
    EXPECT_EQ(normalize_project(json::object{{"status", stored}})["status"], want) << stored;
  }
  // When both goal and target are stored, goal wins.
  EXPECT_EQ(normalize_project(js(R"({"goal":"g","target":"t"})"))["goal"], "g");

  json::object fresh = normalize_project(js("{}"));
  EXPECT_TRUE(is_time_stamp(fresh["updated_at"]));
  EXPECT_EQ(fresh["created_at"], fresh["updated_at"]);
}

TEST(Project, SubTasksTakeTheirPositionAsDefaultOrder) {
  // A task's index is its default order, so the non-object at index 1 gets order 1, a fresh id and
  // an empty title, while an explicit 9 is kept.
  json::object project =
      normalize_project(js(R"({"tasks":[{"title":"a"},7,{"title":"c","order":9}]})"));
  const json::array& tasks = project["tasks"].as_array();
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].at("order"), 0);
  EXPECT_EQ(tasks[1].at("order"), 1);
  EXPECT_TRUE(is_new_id(tasks[1].at("id")));
  EXPECT_EQ(tasks[1].at("title"), "");
  EXPECT_EQ(tasks[2].at("order"), 9);
  // A tasks value that is an object, not an array, becomes an empty list.
  EXPECT_EQ(normalize_project(js(R"({"tasks":{"title":"a"}})"))["tasks"], json::array());
}

// ---------------------------------------------------------------- ProjectTask

TEST(ProjectTask, DoneLeavesCompletionTimeAlone) {
  struct Case {
    const char* stored;
    bool done;
    const char* completed_at;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"done":true})", true, ""},
           {R"({"done":false,"completed_at":"T"})", false, "T"},
           {R"({"status":"completed"})", true, ""},
           {R"({"status":"COMPLETED"})", false, ""},
           {R"({"done":0,"status":"completed"})", false, ""},
       }) {
    json::object task = normalize_project_task(js(c.stored));
    EXPECT_EQ(task["done"], c.done) << c.stored;
    EXPECT_EQ(task["status"], c.done ? "completed" : "pending") << c.stored;
    EXPECT_EQ(task["completed_at"], c.completed_at) << c.stored;
  }
}

TEST(ProjectTask, FieldsAndAliases) {
  // Stored keys come first in their stored order, then the missing fields follow in this order.
  // The title is taken from text and trimmed, and order -1 is clamped to 0.
  json::object task = normalize_project_task(js(R"({"text":" 画图 ","order":-1})"), 3);
  EXPECT_EQ(keys_of(task), (std::vector<std::string>{"text", "order", "id", "title", "status",
                                                     "done", "created_at", "completed_at"}));
  EXPECT_EQ(task["title"], "画图");
  EXPECT_EQ(task["text"], " 画图 ");  // no alias to write back; carried as stored
  EXPECT_EQ(task["order"], 0);
  // A missing order takes the passed default 3.
  EXPECT_EQ(normalize_project_task(js("{}"), 3)["order"], 3);
}

// ---------------------------------------------------------------- All records

TEST(OpenRecords, UnknownKeysKeepTheirPlaceAndMissingFieldsFollowInOrder) {
  // Stored keys, known or not, keep their stored order and unknown values pass through unchanged.
  // Each missing known field is then appended in the record's fixed order.
  json::object todo =
      normalize_todo(js(R"({"zeta":1,"title":"x","custom":{"a":[1]},"done":true})"));
  std::vector<std::string> want = {"zeta", "title", "custom", "done"};
  for (const std::string& field : kTodoFields) {
    if (field != "title" && field != "done") want.push_back(field);
  }
  EXPECT_EQ(keys_of(todo), want);
  EXPECT_EQ(todo["zeta"], 1);
  EXPECT_EQ(todo["custom"], js(R"({"a":[1]})"));

  // Here an unknown null value is also kept, and the project's missing fields, goal among them,
  // follow the stored ones.
  json::object project = normalize_project(js(R"({"status":"进行中","extra":null,"name":"p"})"));
  EXPECT_EQ(keys_of(project),
            (std::vector<std::string>{"status", "extra", "name", "id", "description", "goal",
                                      "progress", "tasks", "taskCount", "milestones",
                                      "milestoneCount", "deadline", "created_at", "updated_at"}));
  EXPECT_TRUE(project["extra"].is_null());

  json::object user = normalize_user(js(R"({"theme_color":"red","name":"n"})"));
  EXPECT_EQ(keys_of(user), (std::vector<std::string>{"theme_color", "name", "id", "avatar",
                                                     "created_at", "updated_at"}));

  // For a work record, the unknown key stays first and the stored time alias stays second.
  json::object record = normalize_work_record(js(R"({"mood":"ok","time":"T"})"));
  EXPECT_EQ(keys_of(record).front(), "mood");
  EXPECT_EQ(keys_of(record)[1], "time");
}

using Normalizer = json::object (*)(const json::value&);

// Each case pairs a name with a normaliser and stored text that mixes an unknown key, aliases,
// blanks and values of the wrong kind. The lambdas capture nothing, so they convert to Normalizer
// while fixing the default order.
const std::vector<std::pair<const char*, std::pair<Normalizer, const char*>>>& rich_records() {
  static const std::vector<std::pair<const char*, std::pair<Normalizer, const char*>>> cases = {
      {"user", {normalize_user, R"({"x":1,"name":" 王 ","updated_at":0})"}},
      {"todo",
       {[](const json::value& v) { return normalize_todo(v, 1); },
        R"({"x":1,"text":" t ","status":"completed","order":"-2","tags":[" a ",3],"priority":"?"})"}},
      {"record", {normalize_work_record, R"({"x":1,"time":"","content":" c ","project":"p"})"}},
      {"project",
       {normalize_project,
        R"({"x":1,"target":" g ","tasks":[{"done":true},5,{"status":"completed","y":2}],
            "milestones":[1],"progress":"80"})"}},
      {"task",
       {[](const json::value& v) { return normalize_project_task(v, 2); },
        R"({"x":1,"text":"s","done":true})"}},
  };
  return cases;
}

TEST(OpenRecords, NormalisingTwiceChangesNothing) {
  for (const auto& [name, c] : rich_records()) {
    const auto& [normalize, stored] = c;
    json::object once = normalize(js(stored));
    // Running on its own output must keep the fresh ids and stamps of the first pass and change no
    // other value.
    json::object twice = normalize(once);
    // Key order counts too, so compare the serialised text.
    EXPECT_EQ(json::serialize(twice), json::serialize(once)) << name;
  }
}

TEST(OpenRecords, InputIsLeftUnchanged) {
  for (const auto& [name, c] : rich_records()) {
    const auto& [normalize, stored] = c;
    const json::value input = js(stored);
    json::value given = input;
    // The returned object is dropped; only the argument given is inspected.
    normalize(given);
    // Serialised text is compared so that any change of key order would show as well.
    EXPECT_EQ(json::serialize(given), json::serialize(input)) << name;
  }
}

}  // namespace
}  // namespace quillmoor::notebook
