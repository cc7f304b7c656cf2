#include "notebook/records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/json_rules.h"
#include "core/time_stamp.h"
#include "core/uuid.h"

namespace quillmoor::notebook {

namespace {

using core::first_truthy_text;
using core::member;
using core::NewMember;
using core::text_or_default;
using core::text_or_make;
using core::trimmed;
using core::truthy_member;
using core::with_members;

// one_of takes a braced list; this spreads one of our fixed tables into it.
template <std::size_t N>
std::string one_of_table(const json::value* value, const std::array<std::string_view, N>& table,
                         std::string_view def) {
  // The immediately called lambda receives the indexes 0..N-1 as a pack, so table[I]... expands to
  // every entry of the table in order.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return core::one_of(value, {table[I]...}, def);
  }
  (std::make_index_sequence<N>{});
}

// A stored order that cannot be read as an integer counts as absent; a negative one
// has no place in the manual ordering.
std::int64_t order_of(const json::object& in, std::int64_t default_order) {
  std::int64_t order = default_order;
  if (const json::value* stored = member(in, "order")) {
    order = core::as_integer(*stored).value_or(default_order);
  }
  // Example: a stored order of -3 gives 0, and a missing order gives default_order. A negative
  // default_order is raised to 0 as well.
  return std::max<std::int64_t>(order, 0);
}

// The first of `keys` whose value, as text and trimmed, is not empty; else empty.
std::string first_nonblank_text(const json::object& in,
                                std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    std::string text = trimmed(text_or_default(in, key, ""));
    if (!text.empty()) return text;
  }
  return {};
}

// A stored count or percentage; absent or unreadable gives 0.
std::int64_t stored_integer(const json::object& in, std::string_view key) {
  const json::value* stored = member(in, key);
  return stored != nullptr ? core::as_integer(*stored).value_or(0) : 0;
}

}  // namespace

std::int64_t project_progress(std::size_t done, std::size_t total) {
  // Division before multiplication, as doubles: 23 of 40 lands just below 57.5.
  double percent = static_cast<double>(done) / static_cast<double>(total) * 100.0;
  // std::nearbyint follows the current rounding mode, which by default rounds halves to even: 1 of
  // 8 gives 12.5, which becomes 12, while 3 of 8 gives 37.5, which becomes 38.
  return static_cast<std::int64_t>(std::nearbyint(percent));
}

json::object normalize_user(const json::value& value) {
  const json::object& in = core::object_view(value);
  json::object out = in;
  // created_at is fixed before updated_at is filled, so a profile missing both gets one timestamp
  // for both.
  std::string created_at = text_or_make(in, "created_at", core::now_text);
  out["id"] = text_or_make(in, "id", core::new_uuid);
  // A name made only of blanks counts as no name, so one pass settles it.
  std::string name = trimmed(text_or_default(in, "name", ""));
  out["name"] = name.empty() ? std::string("Quillmoor打工人") : std::move(name);
  out["avatar"] = text_or_default(in, "avatar", "");
  out["created_at"] = created_at;
  out["updated_at"] = text_or_default(in, "updated_at", created_at);
  return out;
}

json::object normalize_todo(const json::value& value, std::int64_t default_order) {
  const json::object& in = core::object_view(value);

  // The chosen id is written to both "id" and "_id" below, so a record that held only "_id" gains
  // a matching "id".
  std::string id = first_truthy_text(in, {"id", "_id"}, "");
  if (id.empty()) id = core::new_uuid();
  std::string title = trimmed(first_truthy_text(in, {"title", "text"}, ""));
  // A present `done` key decides, whatever `status` says.
  bool done = false;
  // Example: {"status":"completed"} gives done and a fresh completed_at.
  // {"done":false,"status":"completed"} stays pending.
  if (member(in, "done") != nullptr) {
    done = truthy_member(in, "done");
  } else if (const json::value* status = member(in, "status")) {
    done = core::as_text(*status) == "completed";
  }
  std::string completed_at;
  if (done) {
    completed_at = first_truthy_text(in, {"completed_at", "done_at"}, "");
    if (completed_at.empty()) completed_at = core::now_text();
  }

  std::array<NewMember, 18> members{{
      {"id", id},
      {"_id", id},
      {"title", title},
      {"text", title},
      {"status", done ? "completed" : "pending"},
      {"done", done},
      {"priority", one_of_table(member(in, "priority"), PRIORITIES, "中")},
      {"created_at", text_or_make(in, "created_at", core::now_text)},
      {"completed_at", completed_at},
      {"done_at", completed_at},
      {"order", order_of(in, default_order)},
      {"note", text_or_default(in, "note", "")},
      {"remind_at", text_or_default(in, "remind_at", "")},
      {"reminded", truthy_member(in, "reminded")},
      {"repeat",
       core::one_of(member(in, "repeat"), {"none", "daily", "weekly", "monthly"}, "none")},
      {"tags", core::tag_list(member(in, "tags"))},
      {"pinned", truthy_member(in, "pinned")},
      {"project_id", text_or_default(in, "project_id", "")},
  }};
  return with_members(in, members);
}

json::object normalize_work_record(const json::value& value) {
  const json::object& in = core::object_view(value);
  // "time" is read as an alias of created_at, and both are written back with the same value.
  std::string created_at = first_truthy_text(in, {"created_at", "time"}, "");
  if (created_at.empty()) created_at = core::now_text();

  std::array<NewMember, 10> members{{
      {"id", text_or_make(in, "id", core::new_uuid)},
      {"content", trimmed(text_or_default(in, "content", ""))},
      {"created_at", created_at},
      {"updated_at", text_or_default(in, "updated_at", created_at)},
      {"time", created_at},
      {"tags", core::tag_list(member(in, "tags"))},
      {"category", text_or_default(in, "category", "未分类")},
      {"project_id", first_truthy_text(in, {"project_id", "project"}, "")},
      {"attachments", core::array_copy(member(in, "attachments"))},
      {"ai_analysis", core::object_copy(member(in, "ai_analysis"))},
  }};
  return with_members(in, members);
}

json::object normalize_project_task(const json::value& value, std::int64_t default_order) {
  const json::object& in = core::object_view(value);

  bool done = false;
  if (member(in, "done") != nullptr) {
    done = truthy_member(in, "done");
  } else if (const json::value* status = member(in, "status")) {
    done = status->is_string() && status->get_string() == "completed";
  }

  std::array<NewMember, 7> members{{
      {"id", text_or_make(in, "id", core::new_uuid)},
      // The stored `text` survives beside the title, so a blank title must give
      // way to it now rather than at the next pass.
      {"title", first_nonblank_text(in, {"title", "text"})},
      {"status", done ? "completed" : "pending"},
      {"done", done},
      {"order", order_of(in, default_order)},
      {"created_at", text_or_make(in, "created_at", core::now_text)},
      // Unlike a todo's, a sub-task's completion time is whatever was stored.
      {"completed_at", text_or_default(in, "completed_at", "")},
  }};
  return with_members(in, members);
}

json::object normalize_project(const json::value& value) {
  const json::object& in = core::object_view(value);

  json::array tasks;
  std::size_t done = 0;
  const json::array& stored_tasks = core::array_view(member(in, "tasks"));
  tasks.reserve(stored_tasks.size());
  // The sub-task's position in the stored array is its default order, so tasks without a readable
  // order keep their stored sequence.
  for (std::size_t i = 0; i < stored_tasks.size(); ++i) {
    json::object task = normalize_project_task(stored_tasks[i], static_cast<std::int64_t>(i));
    // get_bool holds because normalize_project_task always writes "done" as a bool.
    if (task.at("done").get_bool()) ++done;
    tasks.emplace_back(std::move(task));
  }

  std::int64_t progress = 0;
  std::int64_t task_count = 0;
  // With sub-tasks present, stored progress and taskCount are ignored. Example: 3 tasks with 1
  // done gives progress 33 and taskCount 3. With none, the stored progress is clamped to 0..100
  // and the stored count to at least 0.
  if (!tasks.empty()) {
    progress = project_progress(done, tasks.size());
    task_count = static_cast<std::int64_t>(tasks.size());
  } else {
    progress = std::clamp<std::int64_t>(stored_integer(in, "progress"), 0, 100);
    task_count = std::max<std::int64_t>(stored_integer(in, "taskCount"), 0);
  }

  // Milestones stored as something other than an array count as none, so the
  // stored count stands.
  json::array milestones = core::array_copy(member(in, "milestones"));
  std::int64_t milestone_count =
      !milestones.empty() ? static_cast<std::int64_t>(milestones.size())
                          : std::max<std::int64_t>(stored_integer(in, "milestoneCount"), 0);

  // updated_at is settled first so that a project missing created_at takes the same time.
  std::string updated_at = text_or_make(in, "updated_at", core::now_text);

  std::array<NewMember, 13> members{{
      {"id", text_or_make(in, "id", core::new_uuid)},
      {"name", trimmed(text_or_default(in, "name", ""))},
      {"description", trimmed(text_or_default(in, "description", ""))},
      {"goal", first_truthy_text(in, {"goal", "target"}, "")},
      {"progress", progress},
      {"tasks", std::move(tasks)},
      {"taskCount", task_count},
      {"milestones", std::move(milestones)},
      {"milestoneCount", milestone_count},
      {"deadline", text_or_default(in, "deadline", "")},
      {"status", one_of_table(member(in, "status"), PROJECT_STATUSES, "规划中")},
      {"created_at", text_or_default(in, "created_at", updated_at)},
      {"updated_at", updated_at},
  }};
  return with_members(in, members);
}

}  // namespace quillmoor::notebook
