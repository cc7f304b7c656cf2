#include "assistant/agent_context.h"

#include <algorithm>
#include <array>
#include <vector>

#include "assistant/context_scores.h"
#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::assistant {

namespace {

struct KindInfo {
  ItemKind kind;
  std::string_view source;   // array of the document
  std::string_view setting;  // switch in the context section
  std::string_view bucket;   // key in the context
};

// Gathering order; the buckets appear in the context in the same order.
constexpr std::array<KindInfo, 5> kKinds = {{
    {ItemKind::task, "todos", "include_tasks", "tasks"},
    {ItemKind::record, "work_records", "include_records", "work_records"},
    {ItemKind::project, "projects", "include_projects", "projects"},
    {ItemKind::focus, "focus_sessions", "include_focus", "recent_focus_sessions"},
    {ItemKind::agent_memory, "agent_memories", "include_agent_memories", "agent_memories"},
}};

// When the context is too long, items leave the buckets in this order.
constexpr std::array<ItemKind, 5> kTrimOrder = {ItemKind::focus, ItemKind::record, ItemKind::task,
                                                ItemKind::project, ItemKind::agent_memory};

const json::array& array_of(const json::object& document, std::string_view key) {
  static const json::array empty;
  const json::value* value = core::member(document, key);
  return value != nullptr && value->is_array() ? value->get_array() : empty;
}

// The stored value, or `def` when the key is missing.
json::value stored(const json::object& rec, std::string_view key, json::value def = "") {
  const json::value* value = core::member(rec, key);
  return value != nullptr ? *value : def;
}

// The first truthy member among the keys as stored, else the empty text.
json::value first_truthy_value(const json::object& rec, std::string_view a, std::string_view b) {
  for (std::string_view key : {a, b}) {
    const json::value* value = core::member(rec, key);
    if (core::truthy(value)) return *value;
  }
  return "";
}

std::string cut_text(const json::object& rec, std::string_view key, std::size_t limit) {
  const json::value* value = core::member(rec, key);
  if (value == nullptr) return {};
  if (value->is_string()) return core::cp_cut(value->get_string(), limit);
  return core::cp_cut(core::as_text(*value), limit);
}

bool starts_with(const json::value* value, std::string_view prefix) {
  if (value == nullptr) return false;
  if (value->is_string()) return std::string_view(value->get_string()).starts_with(prefix);
  return core::as_text(*value).starts_with(prefix);
}

std::int64_t whole_minutes(const json::value* value) {
  if (value == nullptr) return 0;
  return core::as_integer(*value).value_or(0);
}

std::int64_t setting_integer(const json::object& section, std::string_view key, std::int64_t def) {
  const json::value* value = core::member(section, key);
  if (value == nullptr) return def;
  return core::as_integer(*value).value_or(def);
}

const json::object& section(const json::object& config, std::string_view key) {
  static const json::object empty;
  const json::value* value = core::member(config, key);
  return value != nullptr ? core::object_view(*value) : empty;
}

bool setting_flag(const json::object& section, std::string_view key) {
  const json::value* value = core::member(section, key);
  return value == nullptr || core::truthy(*value);
}

}  // namespace

json::object build_overview(const json::object& document, const core::CivilTime& now) {
  const std::string today = core::civil_date_text(now);
  const std::int64_t today_number = core::civil_day_number(now);

  std::int64_t total = 0, pending = 0, overdue = 0, due_today = 0;
  for (const json::value& task : array_of(document, "todos")) {
    ++total;
    const json::object& rec = core::object_view(task);
    if (core::truthy_member(rec, "done")) continue;
    ++pending;
    if (const auto remind = read_time_stamp(core::member(rec, "remind_at"))) {
      const std::int64_t day = core::civil_day_number(*remind);
      if (day < today_number) ++overdue;
      if (day == today_number) ++due_today;
    }
  }
  std::int64_t active_projects = 0;
  for (const json::value& project : array_of(document, "projects")) {
    if (core::member_is_text(core::object_view(project), "status", "进行中")) {
      ++active_projects;
    }
  }
  std::int64_t today_records = 0;
  for (const json::value& record : array_of(document, "work_records")) {
    if (starts_with(core::member(core::object_view(record), "created_at"), today)) ++today_records;
  }
  std::int64_t focus_minutes = 0;
  for (const json::value& session : array_of(document, "focus_sessions")) {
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

json::object compact_item(ItemKind kind, const json::value& item, std::int64_t limit) {
  const json::object& rec = core::object_view(item);
  switch (kind) {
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
  return {};
}

namespace {

struct Candidate {
  ItemKind kind;
  const json::value* item;
  std::size_t position;
  double score;
};

// Best first; at equal scores the later candidate first.
bool ranks_before(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.position > b.position;
}

// The best `count` candidates in rank order, the rest left unsorted behind them.
void rank_first(std::vector<Candidate>& candidates, std::size_t count) {
  count = std::min(count, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
                    candidates.end(), ranks_before);
}

std::size_t index_of(ItemKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

json::array select_relevant_items(std::string_view query, const json::array& items,
                                  std::int64_t limit, const core::CivilTime& now) {
  json::array chosen;
  if (limit <= 0) return chosen;
  const RelevanceScorer scorer(query, now);
  std::vector<Candidate> candidates;
  candidates.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    candidates.push_back({ItemKind::task, &items[i], i, scorer.score(items[i])});
  }
  const auto count = std::min(static_cast<std::size_t>(limit), candidates.size());
  rank_first(candidates, count);
  for (std::size_t i = 0; i < count; ++i) chosen.push_back(*candidates[i].item);
  return chosen;
}

json::array select_relevant_items(std::string_view query, const json::array& items,
                                  std::int64_t limit) {
  return select_relevant_items(query, items, limit, core::local_civil_now());
}

std::string build_agent_context(const json::object& document, const json::object& agent_config,
                                std::string_view query, const core::CivilTime& now) {
  const json::object& agent = section(agent_config, "agent");
  const json::object& context = section(agent_config, "context");
  const std::int64_t limit = setting_integer(agent, "max_context_items", 40);
  const std::int64_t budget = setting_integer(agent, "context_char_budget", 16000);
  const std::int64_t item_budget = std::max<std::int64_t>(1000, budget - 1200);

  // Score every candidate of every kind that is switched on.
  const RelevanceScorer scorer(query, now);
  std::vector<Candidate> candidates;
  std::size_t position = 0;
  for (const KindInfo& info : kKinds) {
    if (!setting_flag(context, info.setting)) continue;
    for (const json::value& item : array_of(document, info.source)) {
      candidates.push_back({info.kind, &item, position++, scorer.score(item)});
    }
  }

  // Keep the best within the item count and the item budget; only the first
  // 4 × N ranked candidates are looked at.
  struct Kept {
    std::string text;
    std::size_t length;
  };
  std::array<std::vector<Kept>, 5> buckets;
  const std::size_t examined =
      limit > 0 ? std::min(static_cast<std::size_t>(limit) * 4, candidates.size()) : 0;
  rank_first(candidates, examined);
  std::int64_t used = 0;
  std::int64_t kept = 0;
  for (std::size_t i = 0; i < examined && kept < limit; ++i) {
    const Candidate& candidate = candidates[i];
    std::string text = core::to_json_compact(compact_item(candidate.kind, *candidate.item, limit));
    const auto length = static_cast<std::int64_t>(core::cp_length(text));
    if (used + length > item_budget && used != 0) continue;
    buckets[index_of(candidate.kind)].push_back(
        {std::move(text), static_cast<std::size_t>(length)});
    used += length;
    ++kept;
  }

  // The fixed head of the context, written once; the items are joined to it
  // as they were written above, never serialised again.
  const json::value* user = core::member(document, "user");
  json::object head{
      {"current_time", core::civil_text(now)},
      {"user", json::object{{"name", user != nullptr && user->is_object()
                                         ? stored(user->get_object(), "name")
                                         : json::value("")}}},
      {"work_status", stored(document, "current_work_status")},
      {"overview", build_overview(document, now)},
      {"retrieval_query", core::cp_cut(query, 500)},
  };
  std::string head_text = core::to_json_compact(head);
  head_text.pop_back();  // the closing brace; the buckets follow

  // Length in characters of the whole text for the items kept so far.
  auto bucket_length = [](const std::vector<Kept>& items) {
    std::size_t length = 2;  // [ and ]
    for (const Kept& item : items) length += item.length;
    return length + (items.empty() ? 0 : items.size() - 1);
  };
  std::size_t total = core::cp_length(head_text) + 1;  // and the closing brace
  for (const KindInfo& info : kKinds) {
    total += 1 + info.bucket.size() + 3 + bucket_length(buckets[index_of(info.kind)]);  // ,"k":
  }
  const auto limit_chars = static_cast<std::size_t>(std::max<std::int64_t>(budget, 0));
  while (total > limit_chars) {
    auto it = std::find_if(kTrimOrder.begin(), kTrimOrder.end(),
                           [&](ItemKind kind) { return !buckets[index_of(kind)].empty(); });
    if (it == kTrimOrder.end()) break;
    auto& bucket = buckets[index_of(*it)];
    total -= bucket.back().length + (bucket.size() > 1 ? 1 : 0);
    bucket.pop_back();
  }

  std::string out = std::move(head_text);
  for (const KindInfo& info : kKinds) {
    out += ",\"";
    out += info.bucket;
    out += "\":[";
    bool first = true;
    for (const Kept& item : buckets[index_of(info.kind)]) {
      if (!first) out += ',';
      first = false;
      out += item.text;
    }
    out += ']';
  }
  out += '}';
  return out;
}

std::string build_agent_context(const json::object& document, const json::object& agent_config,
                                std::string_view query) {
  return build_agent_context(document, agent_config, query, core::local_civil_now());
}

}  // namespace quillmoor::assistant
