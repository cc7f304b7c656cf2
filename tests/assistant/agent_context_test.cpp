/*
 * Checks how build_agent_context turns a notebook document, settings and a question into one
 * compact JSON text for the agent. The text holds the time, user, work status, overview counts,
 * the question and five buckets of compacted items. Items are ranked by select_relevant_items,
 * compacted by compact_item, and their kinds chosen by the include switches;
 * agent.max_context_items and agent.context_char_budget limit how many are examined and kept, and
 * a final cut empties buckets once the text exceeds the budget. context_of also checks that the
 * joined text equals its own compact reprint.
 */
#include "assistant/agent_context.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "support/test_support.h"

namespace quillmoor::assistant {
namespace {

using testing::js;
using testing::keys_of;

// A fixed clock, so the overdue, due-today and today checks give the same result on every run.
const core::CivilTime kNow{2026, 7, 31, 12, 0, 0, 0};

// Turns on four kind switches; include_agent_memories is left unset, and the memories bucket is
// still filled by default.
json::object settings(std::int64_t items = 40, std::int64_t budget = 16000) {
  return json::object{
      {"agent", json::object{{"max_context_items", items}, {"context_char_budget", budget}}},
      {"context", json::object{{"include_tasks", true},
                               {"include_records", true},
                               {"include_projects", true},
                               {"include_focus", true}}}};
}

json::object context_of(const json::object& doc, const json::object& config,
                        std::string_view query = "") {
  // No query means an empty question.
  const std::string text = build_agent_context(doc, config, query, kNow);
  // The pieces are joined by hand: the whole must read as the compact form of itself.
  const json::value parsed = js(text);
  // Equal only if the hand-joined text has no spacing or escapes that compact printing would
  // change.
  EXPECT_EQ(core::to_json_compact(parsed), text);
  return parsed.get_object();
}

std::vector<std::string> field_of(const json::value& bucket, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& item : bucket.get_array()) {
    out.emplace_back(item.get_object().at(key).get_string());
  }
  return out;
}

TEST(AgentContext, OverviewCountsTheWholeNotebook) {
  const json::object doc = js(R"({
    "todos": [
      {"done": true, "remind_at": "2026-07-01"},
      {"done": false, "remind_at": "2026-07-30T23:59"},
      {"done": false, "remind_at": "2026-07-31 23:00"},
      {"done": false, "remind_at": "2026-07-31 00:00"},
      {"done": false, "remind_at": "tomorrow"},
      {"done": "", "remind_at": "2026-08-01"},
      7
    ],
    "projects": [{"status": "进行中"}, {"status": "规划中"}, {"status": "进行中"}],
    "work_records": [{"created_at": "2026-07-31 08:00:00"}, {"created_at": "2026-07-30 23:00:00"},
                     {"time": "2026-07-31 08:00:00"}],
    "focus_sessions": [{"started_at": "2026-07-31 09:00:00", "minutes": 25},
                       {"started_at": "2026-07-31 10:00:00", "minutes": " 15 "},
                       {"started_at": "2026-07-31 11:00:00", "minutes": 2.7},
                       {"started_at": "2026-07-31 11:30:00", "minutes": null},
                       {"started_at": "2026-07-31 11:40:00", "minutes": "many"},
                       {"started_at": "2026-07-30 09:00:00", "minutes": 100}, "x"]
  })")
                               .get_object();
  // Seven entries, including the bare 7, count as tasks; a non-boolean done counts as pending. A
  // remind time the day before now is overdue, one earlier today is due today rather than overdue,
  // and unparsable text is neither. Only created_at marks a record as today's. Focus minutes: 25 +
  // 15 (trimmed text) + 2 (2.7 cut) + 0 for null and for unparsable text = 42; the earlier day's
  // 100 and the non-object entry add nothing.
  EXPECT_EQ(core::to_json_compact(build_overview(doc, kNow)),
            R"({"task_total":7,"task_pending":6,"task_completed":1,"task_overdue":1,)"
            R"("task_due_today":2,"active_project_count":2,"today_record_count":1,)"
            R"("today_focus_minutes":42})");
  // The switches leave items out of the buckets, never out of the counts.
  json::object config = settings();
  // Turning off the tasks switch empties the bucket but leaves the overview counts, which are
  // taken from the whole document.
  config["context"].as_object()["include_tasks"] = false;
  const json::object context = context_of(doc, config);
  EXPECT_EQ(context.at("overview").at("task_total"), 7);
  EXPECT_TRUE(context.at("tasks").get_array().empty());
}

TEST(AgentContext, CompactFormsKeepTheirOwnFields) {
  const std::string long_text(2500, 'x');
  const struct {
    ItemKind kind;
    std::string stored;
    std::int64_t limit;
    std::string compact;
  } cases[] = {
      {ItemKind::task,
       R"({"_id": "", "id": "t1", "text": "", "title": "写周报", "done": 1,
           "remind_at": "2026-08-01", "extra": "x"})",
       40,
       R"({"id":"t1","title":"写周报","done":true,"priority":"中","deadline":"2026-08-01",)"
       R"("tags":[],"project_id":"","created_at":""})"},
      {ItemKind::task, R"({"_id": "a", "id": "b", "text": "T", "title": "U", "priority": "高",
                           "tags": ["x"], "project_id": "p", "created_at": "c"})",
       40,
       R"({"id":"a","title":"T","done":false,"priority":"高","deadline":"","tags":["x"],)"
       R"("project_id":"p","created_at":"c"})"},
      {ItemKind::record, R"({"id": "r", "content": ")" + long_text + R"(", "time": "t"})", 40,
       R"({"id":"r","content":")" + long_text.substr(0, 2000) +
           R"(","category":"","tags":[],"project_id":"","created_at":""})"},
      {ItemKind::record, R"({"content": 12, "category": "会议"})", 40,
       R"({"id":"","content":"12","category":"会议","tags":[],"project_id":"","created_at":""})"},
      {ItemKind::project,
       R"({"id": "p", "name": "N", "goal": "G", "status": "进行中", "progress": 50,
           "tasks": [{"id": "s1", "title": "a", "done": 1, "order": 0}, {"id": "s2"}, {"id": "s3"}]})",
       2,
       R"({"id":"p","name":"N","description":"","goal":"G","status":"进行中","progress":50,)"
       R"("deadline":"","updated_at":"","tasks":[{"id":"s1","title":"a","done":true},)"
       R"({"id":"s2","title":"","done":false}]})"},
      {ItemKind::focus, R"({"started_at": "s", "ended_at": "e", "task": "读书"})", 40,
       R"({"started_at":"s","minutes":0,"task":"读书"})"},
      {ItemKind::focus, R"("not a session")", 40, R"({"started_at":"","minutes":0,"task":""})"},
  };
  for (const auto& c : cases) {
    // The third argument limits how many project subtasks are kept, as the project row cut to two
    // shows.
    EXPECT_EQ(core::to_json_compact(compact_item(c.kind, js(c.stored), c.limit)), c.compact)
        << c.stored;
  }
}

TEST(AgentContext, MemoryKeepsItsLastTwelveMessagesCut) {
  json::array messages;
  for (int i = 0; i < 30; ++i) {
    messages.push_back(json::object{{"role", i % 2 ? "assistant" : "user"},
                                    {"text", std::to_string(i) + std::string(1500, 'm')},
                                    {"created_at", "c"}});
  }
  const json::object memory{{"id", "m"},        {"provider", "codex"}, {"title", "T"},
                            {"workspace", "w"}, {"source_path", "s"},  {"messages", messages}};
  // Thirty messages of about 1500 characters test the cut on both count and length.
  const json::object compact = compact_item(ItemKind::agent_memory, memory, 40);
  EXPECT_EQ(keys_of(compact), (std::vector<std::string>{"id", "provider", "title", "workspace",
                                                        "updated_at", "messages"}));
  const auto& kept = compact.at("messages").get_array();
  // The last twelve of thirty are kept, so the first kept is message 18, cut to 1200 characters:
  // its two digits plus 1198 letters.
  ASSERT_EQ(kept.size(), 12u);
  EXPECT_EQ(keys_of(kept[0].get_object()),
            (std::vector<std::string>{"role", "text", "created_at"}));
  EXPECT_EQ(kept[0].at("text").get_string(), "18" + std::string(1198, 'm'));
  // Message 29 is odd-numbered, so its role is assistant.
  EXPECT_EQ(kept[11].at("role"), "assistant");
}

TEST(AgentContext, ContextKeysOrderAndTextForm) {
  const json::object doc = js(R"({
    "user": {"name": "小王"}, "current_work_status": "热血打工中",
    "todos": [{"id": "t", "text": "写周报", "done": false}]
  })")
                               .get_object();
  const std::string text = build_agent_context(doc, settings(), "周报", kNow);
  EXPECT_NE(text.find("\"title\":\"写周报\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\\u"), std::string::npos);
  const json::object context = context_of(doc, settings(), "周报");
  EXPECT_EQ(keys_of(context),
            (std::vector<std::string>{"current_time", "user", "work_status", "overview",
                                      "retrieval_query", "tasks", "work_records", "projects",
                                      "recent_focus_sessions", "agent_memories"}));
  EXPECT_EQ(context.at("current_time"), "2026-07-31 12:00:00");
  EXPECT_EQ(context.at("user"), js(R"({"name": "小王"})"));
  EXPECT_EQ(context.at("work_status"), "热血打工中");

  // An empty notebook still has every bucket, and the question is cut to 500 characters.
  const std::string long_query = std::string(600, 'q');
  const json::object empty = context_of(json::object{}, settings(), long_query);
  EXPECT_EQ(empty.at("user"), js(R"({"name": ""})"));
  EXPECT_EQ(empty.at("work_status"), "");
  EXPECT_EQ(empty.at("retrieval_query").get_string(), long_query.substr(0, 500));
  // The first three ASCII bytes are replaced by one three-byte character, giving 598 characters in
  // 600 bytes; a byte cut at 500 would leave 498 characters, so the count of 500 shows the cut is
  // by characters.
  const std::string chinese_query = std::string(600, 'x').replace(0, 3, "问");
  EXPECT_EQ(
      core::cp_length(
          context_of(json::object{}, settings(), chinese_query).at("retrieval_query").get_string()),
      500u);
}

// Equal scores rank later-stored items first, and the pinned t3 ranks above both.
TEST(AgentContext, RanksByScoreThenLaterPositionFirst) {
  // Equal scores: later-stored items first; across kinds the later kind first.
  const json::object doc = js(R"({
    "todos": [{"id": "t1"}, {"id": "t2"}, {"id": "t3", "pinned": true}],
    "agent_memories": [{"id": "m1", "provider": "codex", "title": "T", "messages": []}]
  })")
                               .get_object();
  const json::object all = context_of(doc, settings());
  EXPECT_EQ(field_of(all.at("tasks"), "id"), (std::vector<std::string>{"t3", "t2", "t1"}));
  // With room for two, the pinned task and then the memory win over the plain tasks.
  json::object config = settings(2);
  // With room for two, the plain tasks lose to the pinned task and to the memory, a later kind
  // than tasks.
  const json::object two = context_of(doc, config);
  EXPECT_EQ(field_of(two.at("tasks"), "id"), (std::vector<std::string>{"t3"}));
  EXPECT_EQ(field_of(two.at("agent_memories"), "id"), (std::vector<std::string>{"m1"}));

  const json::array items =
      js(R"([{"n": 1}, {"n": 2, "done": false}, {"n": 3}, {"n": 4}])").get_array();
  // The item with done false ranks ahead of the later plain items, which follow latest first.
  EXPECT_EQ(json::value(select_relevant_items("", items, 3, kNow)),
            js(R"([{"n": 2, "done": false}, {"n": 4}, {"n": 3}])"));
  // A limit of zero or below gives nothing, and a limit above the count gives every item.
  EXPECT_TRUE(select_relevant_items("", items, 0, kNow).empty());
  EXPECT_TRUE(select_relevant_items("", items, -1, kNow).empty());
  EXPECT_EQ(select_relevant_items("", items, 10, kNow).size(), 4u);
}

TEST(AgentContext, SwitchesChooseTheCandidateKinds) {
  const json::object doc = js(R"({
    "todos": [{"id": "t"}], "work_records": [{"id": "r"}], "projects": [{"id": "p"}],
    "focus_sessions": [{"task": "f"}],
    "agent_memories": [{"id": "m", "provider": "codex", "title": "T", "messages": []}]
  })")
                               .get_object();
  const struct {
    const char* off;
    std::vector<std::string> empty_buckets;
  } cases[] = {
      {"", {}},
      {"include_tasks", {"tasks"}},
      {"include_records", {"work_records"}},
      {"include_projects", {"projects"}},
      {"include_focus", {"recent_focus_sessions"}},
      {"include_agent_memories", {"agent_memories"}},
  };
  for (const auto& c : cases) {
    json::object config = settings();
    // An empty off string changes no switch, the case where every bucket has its one item.
    if (*c.off) config["context"].as_object()[c.off] = false;
    const json::object context = context_of(doc, config);
    for (const char* bucket :
         {"tasks", "work_records", "projects", "recent_focus_sessions", "agent_memories"}) {
      const bool off = std::find(c.empty_buckets.begin(), c.empty_buckets.end(), bucket) !=
                       c.empty_buckets.end();
      EXPECT_EQ(context.at(bucket).get_array().size(), off ? 0u : 1u) << c.off << " " << bucket;
    }
  }
}

// Tasks whose title is `size` characters long, stored in order; with an empty
// question the later one ranks first.
json::object tasks_of_sizes(const std::vector<std::size_t>& sizes) {
  json::array todos;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The title length is what decides whether a compacted task fits the item budget.
    todos.push_back(
        json::object{{"id", "t" + std::to_string(i)}, {"text", std::string(sizes[i], 'x')}});
  }
  return json::object{{"todos", std::move(todos)}};
}

TEST(AgentContext, SelectionExaminesFourTimesTheItemLimitWithinTheItemBudget) {
  // N = 5 and B = 4000: an item budget of 2800 and 20 candidates examined.
  // t20 ranks first, then t19 ... t0. The large ones do not fit once something
  // is kept; t10 is small and still fits; t0 would fit but is the 21st.
  std::vector<std::size_t> sizes(21, 3000);
  // Only t0, t10 and t20 are small; the 3000-character tasks between them do not fit once t20 is
  // kept.
  sizes[0] = sizes[10] = sizes[20] = 10;
  const json::object context = context_of(tasks_of_sizes(sizes), settings(5, 4000));
  EXPECT_EQ(field_of(context.at("tasks"), "id"), (std::vector<std::string>{"t20", "t10"}));

  // With 100 small tasks and N = 5, five are kept, the latest first.
  const json::object many =
      context_of(tasks_of_sizes(std::vector<std::size_t>(100, 5)), settings(5, 4000));
  EXPECT_EQ(field_of(many.at("tasks"), "id"),
            (std::vector<std::string>{"t99", "t98", "t97", "t96", "t95"}));
}

TEST(AgentContext, FirstItemIsKeptBeforeTheFinalCutDecides) {
  // Alone, an item larger than the item budget is kept (nothing else fits
  // after it), and the final cut drops it again when the text exceeds B.
  const json::object fits = context_of(tasks_of_sizes({10, 3300}), settings(5, 4000));
  // t1, at 3300, is kept alone; the text stays within 4000, so the final cut keeps it.
  EXPECT_EQ(field_of(fits.at("tasks"), "id"), (std::vector<std::string>{"t1"}));
  const json::object too_big = context_of(tasks_of_sizes({10, 4500}), settings(5, 4000));
  // t1, at 4500, pushes the text past 4000, so the final cut removes it; t0 was never kept, so the
  // bucket is empty.
  EXPECT_TRUE(too_big.at("tasks").get_array().empty());

  // With every bucket empty the text may stay longer than B.
  json::object doc = tasks_of_sizes({10});
  // The buckets are emptied, but the status alone keeps the text over the budget, and nothing more
  // can be cut.
  doc["current_work_status"] = std::string(5000, 's');
  const std::string text = build_agent_context(doc, settings(5, 4000), "", kNow);
  EXPECT_GT(core::cp_length(text), 4000u);
  EXPECT_TRUE(js(text).at("tasks").get_array().empty());
}

TEST(AgentContext, FinalCutEmptiesBucketsInItsOrder) {
  // One small item of each kind (all fit the item budget); a longer work status
  // pushes the text past B, and items leave one by one: focus, record, task,
  // project, then the memory.
  json::object doc = js(R"({
    "todos": [{"id": "t", "text": "任务"}], "work_records": [{"id": "r", "content": "记录"}],
    "projects": [{"id": "p", "name": "项目"}],
    "focus_sessions": [{"started_at": "2026-07-31 09:00:00", "minutes": 25, "task": "专注"}],
    "agent_memories": [{"id": "m", "provider": "codex", "title": "记忆", "messages": []}]
  })")
                         .get_object();
  const std::int64_t budget = 4000;
  doc["current_work_status"] = "";
  const std::string base = build_agent_context(doc, settings(40, budget), "", kNow);
  const json::object full = js(base).get_object();
  auto length_of = [&](const char* bucket) {
    return core::cp_length(core::to_json_compact(full.at(bucket).at(0)));
  };
  // Room left for the work status before anything must go.
  const std::size_t room = static_cast<std::size_t>(budget) - core::cp_length(base);
  const std::size_t focus = length_of("recent_focus_sessions"), record = length_of("work_records"),
                    task = length_of("tasks"), project = length_of("projects");
  const struct {
    std::size_t status_length;
    std::vector<std::string> left;
  } cases[] = {
      {room, {"tasks", "work_records", "projects", "recent_focus_sessions", "agent_memories"}},
      {room + 1, {"tasks", "work_records", "projects", "agent_memories"}},
      {room + focus, {"tasks", "work_records", "projects", "agent_memories"}},
      {room + focus + 1, {"tasks", "projects", "agent_memories"}},
      {room + focus + record + 1, {"projects", "agent_memories"}},
      {room + focus + record + task + 1, {"agent_memories"}},
      {room + focus + record + task + project + 1, {}},
  };
  for (const auto& c : cases) {
    doc["current_work_status"] = std::string(c.status_length, 's');
    const std::string text = build_agent_context(doc, settings(40, budget), "", kNow);
    const json::object context = js(text).get_object();
    EXPECT_EQ(core::to_json_compact(context), text);
    std::vector<std::string> left;
    for (const char* bucket :
         {"tasks", "work_records", "projects", "recent_focus_sessions", "agent_memories"}) {
      if (!context.at(bucket).get_array().empty()) left.emplace_back(bucket);
    }
    EXPECT_EQ(left, c.left) << c.status_length;
    if (!left.empty()) {
      // The length is checked only when a bucket is left, since with all emptied the text may
      // exceed the budget.
      EXPECT_LE(core::cp_length(text), static_cast<std::size_t>(budget));
    }
  }
}

TEST(AgentContext, PlanningQuestionBringsUrgentOpenTasksForward) {
  const json::object doc = js(R"({"todos": [
    {"id": "due", "text": "报销", "done": false, "remind_at": "2026-08-01 09:00"},
    {"id": "late-done", "text": "报销", "done": true, "remind_at": "2026-07-01"},
    {"id": "late", "text": "报销", "done": false, "remind_at": "2026-07-01"},
    {"id": "plain", "text": "报销", "done": false}
  ]})")
                               .get_object();
  // For a planning question, the overdue open task comes first, then the one due soon, then the
  // plain one, and the done task last.
  EXPECT_EQ(field_of(context_of(doc, settings(), "明天的计划").at("tasks"), "id"),
            (std::vector<std::string>{"late", "due", "plain", "late-done"}));
  // Where the titles match the question equally, later items lead, but the done task still falls
  // behind the earlier open one.
  EXPECT_EQ(field_of(context_of(doc, settings(), "报销").at("tasks"), "id"),
            (std::vector<std::string>{"plain", "late", "due", "late-done"}));
}

}  // namespace
}  // namespace quillmoor::assistant
