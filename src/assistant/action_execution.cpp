/*
 * Carries out validated assistant write actions as notebook edits and keeps the undo entries for
 * them in a bounded, optionally file-backed ring. execute_validated_agent_action reads the
 * action's fields with defaults and checks project targets against the read-only `document`. It
 * then hands `step` a change that calls the notebook's editing function on whatever object `step`
 * supplies. undo_snapshot and restore_snapshot copy the three arrays named by
 * AGENT_ACTION_DATA_KEYS in and out. UndoRing keeps `entries_` and `order_` in step, one map entry
 * per token in `order_`. It loads its file once at construction and rewrites it after each store
 * or take.
 */
#include "assistant/action_execution.h"

#include <algorithm>

#include "core/files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "core/uuid.h"
#include "notebook/editing.h"

namespace quillmoor::assistant {

namespace nb = notebook;

namespace {

// A missing field gives an empty string; any other value goes through core::as_text, so non-string
// values become text too.
std::string text(const json::object& action, std::string_view key) {
  const json::value* value = core::member(action, key);
  return value != nullptr ? core::as_text(*value) : std::string();
}

// The action's value, or the default when the field is missing.
json::value field_or(const json::object& action, std::string_view key, json::value fallback) {
  // Returns a copy, so the caller owns the value whether it came from the action or the fallback.
  const json::value* value = core::member(action, key);
  return value != nullptr ? *value : fallback;
}

// Compares ids as text and skips non-object entries. The returned reference points into `document`
// and is only valid while that document is unchanged. Throwing here makes update, delete and
// add-task actions on a vanished project fail before any step runs.
const json::object& existing_project(const json::object& document, const json::object& action) {
  const std::string id = text(action, "project_id");
  const json::value* projects = core::member(document, "projects");
  if (projects != nullptr && projects->is_array()) {
    for (const json::value& project : projects->get_array()) {
      if (!project.is_object()) continue;
      const json::value* stored = core::member(project.get_object(), "id");
      if (stored != nullptr && core::as_text(*stored) == id) return project.get_object();
    }
  }
  throw UserError("目标项目已不存在");
}

// The project's sub-tasks with a new one for the action's title at the end.
json::array tasks_with_new_one(const json::object& project, const json::object& action) {
  // The task list is copied, and a missing or non-array list starts empty. The new task's order is
  // the count before appending: two existing tasks give order 2.
  const json::value* stored = core::member(project, "tasks");
  json::array tasks = stored != nullptr && stored->is_array() ? stored->get_array() : json::array();
  json::object task;
  task["id"] = core::new_uuid();
  task["title"] = text(action, "title");
  task["done"] = false;
  task["status"] = "pending";
  task["order"] = tasks.size();
  task["created_at"] = core::local_time_text("%Y-%m-%d %H:%M:%S");
  task["completed_at"] = "";
  tasks.emplace_back(std::move(task));
  return tasks;
}

}  // namespace

// Every key is written, even when the document lacks it, so a snapshot made here always has all
// three keys that restore_snapshot reads with at().
json::object undo_snapshot(const json::object& document) {
  json::object snapshot;
  for (std::string_view key : AGENT_ACTION_DATA_KEYS) {
    const json::value* stored = core::member(document, key);
    snapshot[key] = stored != nullptr && stored->is_array() ? stored->get_array() : json::array();
  }
  return snapshot;
}

void restore_snapshot(json::object& document, const json::object& snapshot) {
  for (std::string_view key : AGENT_ACTION_DATA_KEYS) document[key] = snapshot.at(key);
}

// The ids default to an empty string and are passed on to the editing functions as the JSON values
// they are, not converted to text.
void execute_validated_agent_action(const json::object& action, const json::object& document,
                                    const EditStep& step) {
  const std::string type = text(action, "type");
  const json::value task_id = field_or(action, "task_id", "");
  const json::value project_id = field_or(action, "project_id", "");
  if (type == "batch") {
    // Nested actions run in order through the same step, and an exception from one stops the ones
    // after it.
    for (const json::value& nested : action.at("actions").as_array()) {
      execute_validated_agent_action(nested.as_object(), document, step);
    }
  } else if (type == "create_task") {
    // The change lambdas capture these locals and `action` by reference, so `step` has to use the
    // change before this call returns.
    json::object todo{{"text", field_or(action, "title", "")},
                      {"note", field_or(action, "note", "")},
                      {"priority", field_or(action, "priority", "中")},
                      {"tags", field_or(action, "tags", json::array())},
                      {"remind_at", field_or(action, "remind_at", "")},
                      {"project_id", project_id}};
    step([&](json::object& doc) { nb::add_todo(doc, todo); });
  } else if (type == "complete_task") {
    step([&](json::object& doc) { nb::update_todo(doc, task_id, json::object{{"done", true}}); });
  } else if (type == "update_task") {
    step([&](json::object& doc) { nb::update_todo(doc, task_id, action.at("patch")); });
  } else if (type == "delete_task") {
    step([&](json::object& doc) { nb::delete_todo(doc, task_id); });
  } else if (type == "create_record") {
    json::object record{{"content", field_or(action, "content", "")},
                        {"category", field_or(action, "category", "工作记录")},
                        {"tags", field_or(action, "tags", json::array())},
                        {"project_id", project_id}};
    step([&](json::object& doc) { nb::add_work_record(doc, record); });
  } else if (type == "create_project") {
    json::object project{{"name", field_or(action, "name", "")},
                         {"description", field_or(action, "description", "")},
                         {"goal", field_or(action, "goal", "")},
                         {"deadline", field_or(action, "deadline", "")}};
    step([&](json::object& doc) { nb::add_project(doc, project); });
  } else if (type == "add_project_task") {
    // The new task list is built from the `document` argument, not from the object the step later
    // edits, and the project's status is set to 进行中 with it.
    json::object patch{{"tasks", tasks_with_new_one(existing_project(document, action), action)},
                       {"status", "进行中"}};
    step([&](json::object& doc) { nb::update_project(doc, project_id, patch); });
  } else if (type == "update_project") {
    // Called only for its throw: fails with 目标项目已不存在 before the step when the project is gone.
    existing_project(document, action);
    step([&](json::object& doc) { nb::update_project(doc, project_id, action.at("patch")); });
  } else if (type == "delete_project") {
    existing_project(document, action);
    step([&](json::object& doc) { nb::delete_project(doc, project_id); });
  } else {
    throw UserError(messages::BAD_ACTION);
  }
}

UndoRing::UndoRing(std::optional<std::filesystem::path> file) : file_(std::move(file)) { load(); }

// A missing file or one that cannot be read starts an empty ring without logging; only JSON
// without an `entries` array is logged. Malformed entries are skipped, and a repeated token keeps
// its first record. Loaded entries carry no snapshot, only the record. After loading, only the
// newest UNDO_KEPT entries are kept: twelve entries in the file leave the last ten.
void UndoRing::load() {
  if (!file_) return;
  std::optional<std::string> text = core::try_read_file(*file_);
  if (!text) return;
  std::optional<json::value> parsed = core::parse_json(*text);
  const json::value* entries =
      parsed && parsed->is_object() ? core::member(parsed->get_object(), "entries") : nullptr;
  if (entries == nullptr || !entries->is_array()) {
    core::log_event("Assistant undo records could not be read; starting without them");
    return;
  }
  for (const json::value& entry : entries->get_array()) {
    const json::object* fields = entry.if_object();
    const json::value* token = fields ? core::member(*fields, "token") : nullptr;
    const json::value* record = fields ? core::member(*fields, "undo") : nullptr;
    if (token == nullptr || !token->is_string() || record == nullptr || !record->is_object()) {
      continue;
    }
    std::string key(token->get_string());
    if (entries_.emplace(key, UndoEntry{std::nullopt, record->get_object()}).second) {
      order_.push_back(std::move(key));
    }
  }
  while (order_.size() > UNDO_KEPT) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

// Entries are written oldest first, which is the order load() rebuilds `order_` from; a failed
// write is only logged and the ring stays as it is in memory.
void UndoRing::persist() const {
  if (!file_) return;
  json::array entries;
  for (const std::string& token : order_) {
    entries.push_back(json::object{{"token", token}, {"undo", entries_.at(token).record}});
  }
  try {
    core::write_file_atomic(*file_, core::to_json_compact(json::object{{"entries", entries}}));
  } catch (const std::exception& failure) {
    core::log_event(std::string("Assistant undo records could not be saved: ") + failure.what());
  }
}

// With ten entries held, the eleventh store drops the oldest token, so that token's later take()
// finds nothing.
std::string UndoRing::store(UndoEntry entry) {
  std::string token = core::new_uuid();
  entries_.emplace(token, std::move(entry));
  order_.push_back(token);
  while (order_.size() > UNDO_KEPT) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  persist();
  return token;
}

const UndoEntry* UndoRing::find(std::string_view token) const {
  auto it = entries_.find(token);
  return it == entries_.end() ? nullptr : &it->second;
}

// The token is always in `order_` once it is found in `entries_`, because store and load add to
// both together and the trims remove from both.
std::optional<UndoEntry> UndoRing::take(std::string_view token) {
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  UndoEntry entry = std::move(it->second);
  entries_.erase(it);
  order_.erase(std::find(order_.begin(), order_.end(), token));
  persist();
  return entry;
}

}  // namespace quillmoor::assistant
