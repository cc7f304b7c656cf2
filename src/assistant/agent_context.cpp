/*
 * Builds, from scratch for one question, the notebook context the assistant reads: whole-notebook
 * counts, the short form of each item, and a relevance-ranked pick of items. build_agent_context
 * scores every item of each switched-on kind with a single RelevanceScorer, numbering the items in
 * gathering order. It then hands those candidates and the overview to assemble_agent_context,
 * which ranks them, trims them to the budgets and writes the text. The overloads without a time
 * read the local civil clock once and pass that value down, so every date test in one call sees
 * the same moment.
 */
#include "assistant/agent_context.h"

#include <algorithm>
#include <vector>

#include "assistant/context_assembly.h"
#include "assistant/context_scores.h"
#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::assistant {

namespace {

// The stored value, or `def` when the key is missing.
json::value stored(const json::object& rec, std::string_view key, json::value def = "") {
  // A stored null or falsy value is returned as stored; only a missing key gives `def`, unlike
  // first_truthy_value below.
  const json::value* value = core::member(rec, key);
  return value != nullptr ? *value : def;
}

// The first truthy member among the keys as stored, else the empty text.
json::value first_truthy_value(const json::object& rec, std::string_view a, std::string_view b) {
  // Keys are tried in order, so `a` wins when both are truthy. For example, "_id" "t1" with "id" 7
  // gives "t1", while a falsy "_id" such as "" falls through to "id".
  for (std::string_view key : {a, b}) {
    const json::value* value = core::member(rec, key);
    if (core::truthy(value)) return *value;
  }
  return "";
}

// A missing key gives an empty string. A non-string value is first turned into text and then cut
// to `limit` code points, so a number is cut as its digits.
std::string cut_text(const json::object& rec, std::string_view key, std::size_t limit) {
  const json::value* value = core::member(rec, key);
  if (value == nullptr) return {};
  if (value->is_string()) return core::cp_cut(value->get_string(), limit);
  return core::cp_cut(core::as_text(*value), limit);
}

// Days are compared as text. A stamp counts as today only when its text begins with exactly the
// text civil_date_text gives; a missing value never matches.
bool starts_with(const json::value* value, std::string_view prefix) {
  if (value == nullptr) return false;
  if (value->is_string()) return std::string_view(value->get_string()).starts_with(prefix);
  return core::as_text(*value).starts_with(prefix);
}

// Missing minutes, or minutes that are not an integer, add 0, so one bad session never spoils the
// day's sum.
std::int64_t whole_minutes(const json::value* value) {
  if (value == nullptr) return 0;
  return core::as_integer(*value).value_or(0);
}

}  // namespace

// Overdue and due-today are counted among pending tasks only, by comparing the calendar day of
// remind_at with today's day number. For example, with today as day N, a reminder on day N-1 is
// overdue, one on day N is due today, and one on day N+1 is neither.
json::object build_overview(const json::object& document, const core::CivilTime& now) {
  const std::string today = core::civil_date_text(now);
  const std::int64_t today_number = core::civil_day_number(now);

  std::int64_t total = 0, pending = 0, overdue = 0, due_today = 0;
  for (const json::value& task : items_of(document, ItemKind::task)) {
    ++total;
    const json::object& rec = core::object_view(task);
    // A done task adds only to the total. task_completed is derived as total minus pending, so 10
    // tasks with 3 pending give 7 completed.
    if (core::truthy_member(rec, "done")) continue;
    ++pending;
    // A pending task whose remind_at cannot be read stays pending but is counted as neither
    // overdue nor due today.
    if (const auto remind = read_time_stamp(core::member(rec, "remind_at"))) {
      const std::int64_t day = core::civil_day_number(*remind);
      if (day < today_number) ++overdue;
      if (day == today_number) ++due_today;
    }
  }
  std::int64_t active_projects = 0;
  for (const json::value& project : items_of(document, ItemKind::project)) {
    // Only an exact match of the status text counts; any other status, or no status at all, leaves
    // the project out.
    if (core::member_is_text(core::object_view(project), "status", "进行中")) {
      ++active_projects;
    }
  }
  std::int64_t today_records = 0;
  for (const json::value& record : items_of(document, ItemKind::record)) {
    if (starts_with(core::member(core::object_view(record), "created_at"), today)) ++today_records;
  }
  std::int64_t focus_minutes = 0;
  for (const json::value& session : items_of(document, ItemKind::focus)) {
    const json::object& rec = core::object_view(session);
    if (starts_with(core::member(rec, "started_at"), today)) {
      focus_minutes += whole_minutes(core::member(rec, "minutes"));
    }
  }
  return json::object{{"task_total", total},
                      {"task_pending", pending},
                      {"task_completed", total - pending},
                      {"task_overdue", overdue},
                      {"task_due_today", due_today},
                      {"active_project_count", active_projects},
                      {"today_record_count", today_records},
                      {"today_focus_minutes", focus_minutes}};
}

// Each kind keeps a fixed set of keys and fills missing ones with defaults, so every item in the
// context has the same shape. Long texts are cut in code points: 2000 for record content, 800 and
// 500 for project description and goal, and 1200 for each memory message.
json::object compact_item(ItemKind kind, const json::value& item, std::int64_t limit) {
  const json::object& rec = core::object_view(item);
  switch (kind) {
    // A task may carry its id under "_id" or "id" and its title under "text" or "title". Its
    // deadline is read from remind_at.
    case ItemKind::task:
      return json::object{{"id", first_truthy_value(rec, "_id", "id")},
                          {"title", first_truthy_value(rec, "text", "title")},
                          {"done", core::truthy_member(rec, "done")},
                          {"priority", stored(rec, "priority", "中")},
                          {"deadline", stored(rec, "remind_at")},
                          {"tags", stored(rec, "tags", json::array())},
                          {"project_id", stored(rec, "project_id")},
                          {"created_at", stored(rec, "created_at")}};
    case ItemKind::record:
      return json::object{{"id", stored(rec, "id")},
                          {"content", cut_text(rec, "content", 2000)},
                          {"category", stored(rec, "category")},
                          {"tags", stored(rec, "tags", json::array())},
                          {"project_id", stored(rec, "project_id")},
                          {"created_at", stored(rec, "created_at")}};
    case ItemKind::project: {
      json::array tasks;
      const json::value* stored_tasks = core::member(rec, "tasks");
      // A non-positive limit, or a "tasks" member that is not an array, gives an empty list.
      // Otherwise the first `limit` sub-tasks are kept in stored order, so limit 40 with 55
      // sub-tasks keeps the first 40.
      if (stored_tasks != nullptr && stored_tasks->is_array() && limit > 0) {
        for (const json::value& task : stored_tasks->get_array()) {
          if (static_cast<std::int64_t>(tasks.size()) >= limit) break;
          const json::object& sub = core::object_view(task);
          tasks.push_back(json::object{{"id", stored(sub, "id")},
                                       {"title", stored(sub, "title")},
                                       {"done", core::truthy_member(sub, "done")}});
        }
      }
      return json::object{{"id", stored(rec, "id")},
                          {"name", stored(rec, "name")},
                          {"description", cut_text(rec, "description", 800)},
                          {"goal", cut_text(rec, "goal", 500)},
                          {"status", stored(rec, "status")},
                          {"progress", stored(rec, "progress", 0)},
                          {"deadline", stored(rec, "deadline")},
                          {"updated_at", stored(rec, "updated_at")},
                          {"tasks", std::move(tasks)}};
    }
    case ItemKind::focus:
      return json::object{{"started_at", stored(rec, "started_at")},
                          {"minutes", stored(rec, "minutes", 0)},
                          {"task", stored(rec, "task")}};
    case ItemKind::agent_memory: {
      json::array messages;
      const json::value* stored_messages = core::member(rec, "messages");
      if (stored_messages != nullptr && stored_messages->is_array()) {
        const json::array& all = stored_messages->get_array();
        // Keeps only the last 12 messages, oldest first: 20 stored messages start at index 8. The
        // conditional avoids unsigned wrap when there are fewer than 12, which start at 0.
        for (std::size_t i = all.size() > 12 ? all.size() - 12 : 0; i < all.size(); ++i) {
          const json::object& message = core::object_view(all[i]);
          messages.push_back(json::object{{"role", stored(message, "role")},
                                          {"text", cut_text(message, "text", 1200)},
                                          {"created_at", stored(message, "created_at")}});
        }
      }
      return json::object{{"id", stored(rec, "id")},
                          {"provider", stored(rec, "provider")},
                          {"title", stored(rec, "title")},
                          {"workspace", stored(rec, "workspace")},
                          {"updated_at", stored(rec, "updated_at")},
                          {"messages", std::move(messages)}};
    }
  }
  // Reached only for a kind value that names none of the five enumerators, since each case
  // returns; it yields an empty object.
  return {};
}

// Every item is tagged as a task, because ranking reads only the score and the position. Ties go
// to the later item, and the result holds at most as many items as were given: limit 3 with 2
// items returns both.
json::array select_relevant_items(std::string_view query, const json::array& items,
                                  std::int64_t limit, const core::CivilTime& now) {
  json::array chosen;
  // Returning here skips building the scorer and scoring anything when nothing may be chosen.
  if (limit <= 0) return chosen;
  const RelevanceScorer scorer(query, now);
  std::vector<ScoredItem> candidates;
  candidates.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    candidates.push_back({ItemKind::task, &items[i], i, scorer.score(items[i])});
  }
  // The smaller of `limit` and the item count, so both rank_first and the copy loop stay in range.
  const auto count = std::min(static_cast<std::size_t>(limit), candidates.size());
  rank_first(candidates, count);
  for (std::size_t i = 0; i < count; ++i) chosen.push_back(*candidates[i].item);
  return chosen;
}

json::array select_relevant_items(std::string_view query, const json::array& items,
                                  std::int64_t limit) {
  return select_relevant_items(query, items, limit, core::local_civil_now());
}

// The candidates point into the document's arrays, so the document must outlive
// assemble_agent_context, which it does within this call. Positions run across all kinds in
// gathering order, so at equal scores later kinds and later items rank first.
std::string build_agent_context(const json::object& document, const json::object& agent_config,
                                std::string_view query, const core::CivilTime& now) {
  const ContextSettings settings = context_settings(agent_config);
  // Score every candidate of every kind that is switched on.
  const RelevanceScorer scorer(query, now);
  std::vector<ScoredItem> candidates;
  std::size_t position = 0;
  for (ItemKind kind : kItemKinds) {
    // A switched-off kind adds no candidates, while build_overview still counts its items.
    if (!settings.included[static_cast<std::size_t>(kind)]) continue;
    for (const json::value& item : items_of(document, kind)) {
      candidates.push_back({kind, &item, position++, scorer.score(item)});
    }
  }
  return assemble_agent_context(document, settings, candidates, query, now,
                                build_overview(document, now));
}

std::string build_agent_context(const json::object& document, const json::object& agent_config,
                                std::string_view query) {
  return build_agent_context(document, agent_config, query, core::local_civil_now());
}

}  // namespace quillmoor::assistant
