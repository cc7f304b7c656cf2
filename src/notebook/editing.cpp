#include "notebook/editing.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_rules.h"
#include "core/messages.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "notebook/records.h"

namespace quillmoor::notebook {

namespace {

// `base` with every member of `patch` laid over it.
json::object merged(json::object base, const json::object& patch) {
  // Patch members overwrite same-named base members and may add new ones; base members the patch
  // leaves out keep their values.
  for (const auto& member : patch) base[member.key()] = member.value();
  return base;
}

// Work records and projects are found by their id as text.
bool id_matches(const json::value& record, const json::value& id) {
  if (!record.is_object()) return false;
  const json::value* stored = core::member(record.get_object(), "id");
  // Both sides go through as_text, so the stored id and the requested one need only agree in text
  // form, not in JSON type.
  return stored != nullptr && core::as_text(*stored) == core::as_text(id);
}

// Todos are found by their _id exactly, so an id that is not text matches nothing.
bool todo_matches(const json::value& todo, const json::value& id) {
  if (!todo.is_object()) return false;
  const json::value* stored = core::member(todo.get_object(), "_id");
  // This is a full JSON equality, so an _id of 7 does not match a requested "7".
  return stored != nullptr && *stored == id;
}

template <class Match>
json::value* find_first(json::array& records, Match&& match) {
  // Only the first match is returned; later records with the same id are never edited.
  for (auto& record : records) {
    if (match(record)) return &record;
  }
  return nullptr;
}

template <class Match>
std::size_t remove_all(json::array& records, Match&& match) {
  std::size_t before = records.size();
  for (auto it = records.begin(); it != records.end();) {
    // erase returns the next element, so the iterator advances only past kept records, and
    // neighbouring matches are all removed.
    it = match(*it) ? records.erase(it) : it + 1;
  }
  return before - records.size();
}

// The three kinds of records the page edits by id: where they live, how one is
// found, and what the page is told when none is.
struct RecordKind {
  std::string_view key;
  bool (*matches)(const json::value& record, const json::value& id);
  const char* missing;
};

constexpr RecordKind kWorkRecords{"work_records", id_matches, messages::RECORD_MISSING};
constexpr RecordKind kTodos{"todos", todo_matches, messages::TASK_MISSING};
constexpr RecordKind kProjects{"projects", id_matches, messages::PROJECT_MISSING};

json::value& find_record(json::object& document, const RecordKind& kind, const json::value& id) {
  json::value* record = find_first(records(document, kind.key),
                                   [&](const json::value& r) { return kind.matches(r, id); });
  // Throws before anything is changed, so an edit of an unknown id leaves the document as it was.
  if (record == nullptr) throw UserError(kind.missing);
  return *record;
}

void delete_records(json::object& document, const RecordKind& kind, const json::value& id) {
  // Every match is deleted, duplicates included; the error is raised only when nothing matched.
  if (remove_all(records(document, kind.key),
                 [&](const json::value& r) { return kind.matches(r, id); }) == 0) {
    throw UserError(kind.missing);
  }
}

// A work record or a project with the patch laid over it, normalised, keeping the
// id the page named and stamped with the time of the change.
void update_by_id(json::object& document, const RecordKind& kind, const json::value& id,
                  const json::value& patch, json::object (*normalize)(const json::value&)) {
  // The patch is checked before the record is looked up, so a malformed patch fails even for an id
  // that exists.
  const json::object& changes = core::require_object(patch);
  json::value& record = find_record(document, kind, id);
  json::object updated = normalize(merged(record.get_object(), changes));
  // Set after normalisation, so neither the patch nor the normaliser can change the id or the
  // change time. The id is stored as the text the page sent.
  updated["id"] = core::as_text(id);
  updated["updated_at"] = core::now_text();
  // Replaces the record in place, so its position in the array stays the same.
  record = std::move(updated);
}

}  // namespace

json::array& records(json::object& document, std::string_view key) {
  json::value& slot = document[key];
  // An absent or non-array slot becomes an empty array. As a result, even a lookup writes the key
  // into the document.
  if (!slot.is_array()) slot = json::array();
  return slot.get_array();
}

// The page always sends objects here; anything else is refused before a change.
void save_memo(json::object& document, const json::value& memo) {
  if (!memo.is_string()) throw UserError("备忘录内容必须是文本");
  document["memo"] = memo;
}

void update_user(json::object& document, const json::value& patch) {
  const json::object& changes = core::require_object(patch);
  json::object current = core::object_or_empty(core::stored_or(document, "user", json::object()));
  json::object profile = merged(current, changes);
  // The profile id is carried over from the stored profile, so a patch cannot change it.
  profile["id"] = core::stored_or(current, "id", nullptr);
  profile["updated_at"] = core::now_text();
  document["user"] = normalize_user(profile);
}

void add_work_record(json::object& document, const json::value& payload) {
  json::object record = normalize_work_record(core::require_object(payload));
  // Emptiness is judged after normalisation, so content the normaliser reduces to empty is
  // refused. A valid record is appended at the end.
  if (core::as_text(record["content"]).empty()) throw UserError("工作记录内容不能为空");
  records(document, "work_records").emplace_back(std::move(record));
}

void update_work_record(json::object& document, const json::value& record_id,
                        const json::value& patch) {
  update_by_id(document, kWorkRecords, record_id, patch, normalize_work_record);
}

void delete_work_record(json::object& document, const json::value& record_id) {
  delete_records(document, kWorkRecords, record_id);
}

void add_todo(json::object& document, const json::value& payload) {
  const json::object& given = core::require_object(payload);
  // Only these members come from the page; a new todo is always pending.
  json::object todo{
      {"text", core::stored_or(given, "text", "")},
      {"note", core::stored_or(given, "note", "")},
      {"priority", core::stored_or(given, "priority", "中")},
      {"tags", core::stored_or(given, "tags", json::array())},
      {"remind_at", core::stored_or(given, "remind_at", "")},
      {"reminded", core::stored_or(given, "reminded", false)},
      {"repeat", core::stored_or(given, "repeat", "none")},
      {"pinned", core::stored_or(given, "pinned", false)},
      {"project_id", core::stored_or(given, "project_id", "")},
  };
  // A repeat `repeat` cannot say (workdays, Monday-Wednesday-Friday, every other
  // week…) comes as a recurrence rule beside it; a task without one is stored as before.
  if (std::string rule = core::as_text(core::stored_or(given, "repeat_rule", "")); !rule.empty()) {
    todo["repeat_rule"] = std::move(rule);
  }
  json::array& todos = records(document, "todos");
  todo["order"] = todos.size();
  json::object normalized = normalize_todo(todo);
  if (core::as_text(normalized["text"]).empty()) throw UserError(messages::TASK_TEXT_EMPTY);
  todos.emplace_back(std::move(normalized));
}

void update_todo(json::object& document, const json::value& todo_id, const json::value& patch) {
  const json::object& changes = core::require_object(patch);
  json::value* todo = &find_record(document, kTodos, todo_id);
  const json::object& current = todo->get_object();
  json::object updated = merged(current, changes);
  updated["id"] = core::stored_or(current, "id", nullptr);
  updated["_id"] = core::stored_or(current, "_id", nullptr);
  // A stored completion time wins over done_at, so marking a done todo done
  // again keeps its first completion time.
  if (const json::value* done = core::member(changes, "done")) {
    // done_at is touched only when the patch itself carries "done": true sets it to now, false
    // clears it.
    updated["done_at"] = core::truthy(*done) ? core::now_text() : std::string();
  }
  *todo = normalize_todo(updated);
}

void reorder_todos(json::object& document, const json::value& todo_ids) {
  if (!todo_ids.is_array()) throw UserError("任务排序必须是列表");
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const auto& id : todo_ids.get_array()) {
    ids.push_back(core::as_text(id));
    if (!seen.insert(ids.back()).second) throw UserError("任务排序中存在重复项");
  }
  json::array& todos = records(document, "todos");
  std::unordered_map<std::string, json::value*> by_id;
  for (auto& todo : todos) {
    if (!todo.is_object()) continue;
    if (const json::value* id = core::member(todo.get_object(), "_id")) {
      by_id.emplace(core::as_text(*id), &todo);
    }
  }
  for (const auto& id : ids) {
    if (!by_id.contains(id)) throw UserError("任务排序包含不存在的任务");
  }
  for (std::size_t position = 0; position < ids.size(); ++position) {
    json::value& todo = *by_id.at(ids[position]);
    json::object reordered = todo.get_object();
    reordered["order"] = position;
    todo = normalize_todo(reordered);
  }
}

void delete_todo(json::object& document, const json::value& todo_id) {
  delete_records(document, kTodos, todo_id);
}

void clear_completed(json::object& document) {
  remove_all(records(document, "todos"), [](const json::value& t) {
    return t.is_object() && core::truthy_member(t.get_object(), "done");
  });
}

void restore_todos(json::object& document, const json::value& entries) {
  if (!entries.is_array()) throw UserError(messages::BAD_REQUEST);
  json::array& todos = records(document, "todos");
  std::unordered_set<std::string> taken;
  for (const auto& todo : todos) {
    if (!todo.is_object()) continue;
    if (const json::value* id = core::member(todo.get_object(), "_id")) {
      taken.insert(core::as_text(*id));
    }
  }
  std::vector<std::pair<std::size_t, json::object>> back;
  for (const auto& entry : entries.get_array()) {
    const json::object& given = core::require_object(entry);
    const json::value* todo = core::member(given, "todo");
    const json::value* id =
        todo && todo->is_object() ? core::member(todo->get_object(), "_id") : nullptr;
    // Only a todo that carries its own id can come back as it was.
    if (id == nullptr || !id->is_string() || id->get_string().empty()) {
      throw UserError(messages::BAD_REQUEST);
    }
    if (!taken.insert(core::as_text(*id)).second) throw UserError("任务已存在");
    json::object restored = normalize_todo(*todo);
    if (core::as_text(restored["text"]).empty()) throw UserError(messages::TASK_TEXT_EMPTY);
    const json::value* index = core::member(given, "index");
    // Without a non-negative integer index the entry goes after everything already queued, which
    // keeps request order at the end.
    std::size_t at = todos.size() + back.size();
    if (index != nullptr && index->is_int64() && index->get_int64() >= 0) {
      at = static_cast<std::size_t>(index->get_int64());
    }
    back.emplace_back(at, std::move(restored));
  }
  // In rising order of place, each insert lands where it stood before the removal.
  std::stable_sort(back.begin(), back.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Nothing is inserted until every entry has passed its checks, so a refused request changes
  // nothing. For example, with [A,B,C] and X at 0 and Y at 2: X gives [X,A,B,C], then Y gives
  // [X,A,Y,B,C].
  for (auto& [at, todo] : back) {
    auto place = todos.begin() + static_cast<std::ptrdiff_t>(std::min(at, todos.size()));
    todos.insert(place, std::move(todo));
  }
}

void add_project(json::object& document, const json::value& payload) {
  // Unlike add_todo, the whole payload is kept, and the stamp is set before normalisation.
  json::object project = core::require_object(payload);
  project["updated_at"] = core::now_text();
  json::object normalized = normalize_project(project);
  // The name is checked after normalisation, so a name the normaliser empties is refused.
  if (core::as_text(normalized["name"]).empty()) throw UserError("项目名称不能为空");
  records(document, "projects").emplace_back(std::move(normalized));
}

void update_project(json::object& document, const json::value& project_id,
                    const json::value& patch) {
  update_by_id(document, kProjects, project_id, patch, normalize_project);
}

void delete_project(json::object& document, const json::value& project_id) {
  delete_records(document, kProjects, project_id);
}

}  // namespace quillmoor::notebook
