// The rules that edit the notebook's own records, as plain functions over the
// document. Each checks its input before it changes anything and raises
// UserError with the text the page shows; saving is the caller's business.
#pragma once

#include <string_view>

#include "core/json.h"

namespace quillmoor::notebook {

// The document's array under `key`, created empty when missing or not an array.
json::array& records(json::object& document, std::string_view key);

void save_memo(json::object& document, const json::value& memo);
void update_user(json::object& document, const json::value& patch);

void add_work_record(json::object& document, const json::value& payload);
void update_work_record(json::object& document, const json::value& record_id,
                        const json::value& patch);
void delete_work_record(json::object& document, const json::value& record_id);

void add_todo(json::object& document, const json::value& payload);
void update_todo(json::object& document, const json::value& todo_id, const json::value& patch);
// Puts the listed todos at the positions of the list; todos left out keep their order.
void reorder_todos(json::object& document, const json::value& todo_ids);
void delete_todo(json::object& document, const json::value& todo_id);
void clear_completed(json::object& document);
// Puts removed todos back as they were: each entry {"index", "todo"} returns the
// todo, with its own id and order, to its old place in the array.
void restore_todos(json::object& document, const json::value& entries);

void add_project(json::object& document, const json::value& payload);
void update_project(json::object& document, const json::value& project_id,
                    const json::value& patch);
void delete_project(json::object& document, const json::value& project_id);

}  // namespace quillmoor::notebook
