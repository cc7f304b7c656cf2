#include "assistant/context_index.h"

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "assistant/agent_context.h"
#include "support/test_support.h"

namespace quillmoor::assistant {
namespace {

using testing::js;

const core::CivilTime kNow{2026, 7, 31, 12, 0, 0, 0};

json::object settings(std::int64_t items, const char* off = nullptr) {
  json::object config =
      js(R"({"agent": {"context_char_budget": 16000}, "context": {}})").as_object();
  config["agent"].as_object()["max_context_items"] = items;
  if (off != nullptr) config["context"].as_object()[off] = false;
  return config;
}

json::array& array(json::object& doc, const char* key) { return doc[key].as_array(); }

// Questions that reach the index in each of its ways: no terms, terms only some
// items hold, terms no item holds, the whole question inside an item (found
// through a rare term, through a run inside the question, or by a search of
// every item), punctuation of the JSON form, and plans that make deadlines count.
const char* const kQuestions[] = {
    "",
    "周报",
    "明天的计划",
    "plan",
    "Release Review",
    "a b",
    "火星",
    "title",
    "客户 review 周报 meeting",
    "\"text\": \"写周报\"",
    "plan-b 上线",
    "发布",
};

// Every kind of item, with texts the questions above meet in their different ways.
json::object notebook() {
  return js(R"({
    "user": {"name": "小王"}, "current_work_status": "热血打工中",
    "todos": [
      {"id": "t1", "text": "写周报，再看周报", "done": false, "remind_at": "2026-08-01 09:00",
       "created_at": "2026-07-30 10:00:00"},
      {"id": "t2", "text": "plan the release review", "pinned": true, "done": false},
      {"id": "t3", "text": "planning 客户 review 周报 meeting", "done": true,
       "remind_at": "2026-07-01"},
      7, "字符串任务"
    ],
    "work_records": [{"id": "r1", "content": "周报 已发", "created_at": "2026-07-31 08:00:00"},
                     {"id": "r2", "content": "plan-b 上线", "created_at": "2026-07-20 08:00:00"}],
    "projects": [{"id": "p1", "name": "发布", "status": "进行中", "deadline": "2026-08-03",
                  "tasks": [{"id": "s1", "title": "release review"}]}],
    "focus_sessions": [{"started_at": "2026-07-31 09:00:00", "minutes": 25, "task": "周报"}],
    "agent_memories": [{"id": "m1", "provider": "codex", "title": "plan",
                        "messages": [{"role": "user", "text": "明天的计划"}]}]
  })")
      .as_object();
}

const json::object kConfigs[] = {settings(40), settings(2), settings(40, "include_tasks")};

// The index gives the text of a build over the whole notebook for every question
// and setting.
void expect_fresh(ContextIndex& index, const json::object& doc, std::string_view when) {
  for (const json::object& config : kConfigs) {
    for (const char* question : kQuestions) {
      EXPECT_EQ(index.context(doc, config, question, kNow),
                build_agent_context(doc, config, question, kNow))
          << when << " / " << question << " / " << config;
    }
  }
}

// An index kept across edits gives, after each, the text a build over the whole
// notebook gives.
TEST(ContextIndex, KeptAcrossEditsGivesTheTextOfAFreshBuild) {
  json::object doc;

  using Edit = std::function<void(json::object&)>;
  // Each step is made `times` times, each time seen by a refresh of its own when
  // `refresh` is set, as the questions between the edits would see it.
  const struct {
    const char* name;
    Edit edit;
    bool refresh;
    int times = 1;
  } steps[] = {
      {"an empty notebook", [](json::object&) {}, true},
      {"every item added", [](json::object& d) { d = notebook(); }, true},
      {"a task added in front",
       [](json::object& d) {
         auto& todos = array(d, "todos");
         todos.insert(todos.begin(), js(R"({"id": "t0", "text": "明天评审发布计划"})"));
       },
       true},
      {"a task changed",
       [](json::object& d) { array(d, "todos")[2].as_object()["text"] = "周报 plan"; }, true},
      {"a task's member renamed",
       [](json::object& d) {
         json::object& task = array(d, "todos")[1].as_object();
         json::object renamed;
         for (const auto& member : task) {
           renamed[member.key() == "text" ? "title" : member.key()] = member.value();
         }
         task = std::move(renamed);
       },
       true},
      {"a record deleted",
       [](json::object& d) { array(d, "work_records").erase(array(d, "work_records").begin()); },
       true},
      {"a task twice, then one copy changed",
       [](json::object& d) {
         auto& todos = array(d, "todos");
         todos.push_back(todos[1]);
         todos.push_back(todos[1]);
         todos.back().as_object()["done"] = true;
       },
       true},
      {"a project added, no refresh",
       [](json::object& d) {
         array(d, "projects").push_back(js(R"({"id": "p2", "name": "周报"})"));
       },
       false},
      // Enough changes that most of what the index read is gone, and it renumbers.
      {"a record changed again and again",
       [n = 0](json::object& d) mutable {
         array(d, "work_records")[0].as_object()["content"] = "记录 " + std::to_string(n++);
       },
       true, 1500},
      {"the memories gone", [](json::object& d) { d.erase("agent_memories"); }, true},
  };

  ContextIndex index;
  for (const auto& step : steps) {
    for (int i = 0; i < step.times; ++i) {
      step.edit(doc);
      if (!step.refresh) continue;
      index.refresh(doc);
      if (step.times > 1) {
        ASSERT_EQ(index.context(doc, kConfigs[0], "周报", kNow),
                  build_agent_context(doc, kConfigs[0], "周报", kNow))
            << step.name << " " << i;
      }
    }
    expect_fresh(index, doc, step.name);
  }
}

// A first reading a few items at a time, the notebook changing in between, then
// a refresh: the same text as a fresh build.
TEST(ContextIndex, ReadAheadInPartsThenRefreshedGivesTheTextOfAFreshBuild) {
  const json::object whole = notebook();
  std::size_t items = 0;
  for (const char* kind :
       {"todos", "work_records", "projects", "focus_sessions", "agent_memories"}) {
    items += whole.at(kind).as_array().size();
  }
  for (bool edited : {false, true}) {
    json::object doc = whole;
    ContextIndex index;
    std::size_t next = 0;
    int parts = 0;
    while (std::optional<std::size_t> after = index.read_ahead(doc, next, 2)) {
      next = *after;
      if (++parts == 2 && edited) {
        array(doc, "todos").erase(array(doc, "todos").begin());
        array(doc, "work_records")[1].as_object()["content"] = "周报 改过";
      }
    }
    if (!edited) {
      EXPECT_EQ(parts, static_cast<int>(items / 2));
      EXPECT_EQ(index.size(), items);
    }
    index.refresh(doc);
    expect_fresh(index, doc, edited ? "read ahead, edited" : "read ahead");
  }
}

TEST(ContextIndex, EqualItemsShareWhatTheIndexKeeps) {
  json::object doc = js(R"({"todos": [{"text": "周报"}, {"text": "周报"}, {"text": "周报 "}],
                            "work_records": [{"text": "周报"}]})")
                         .as_object();
  ContextIndex index;
  index.refresh(doc);
  EXPECT_EQ(index.size(), 2u);
  array(doc, "todos").erase(array(doc, "todos").begin() + 2);
  index.refresh(doc);
  EXPECT_EQ(index.size(), 1u);
}

}  // namespace
}  // namespace quillmoor::assistant
