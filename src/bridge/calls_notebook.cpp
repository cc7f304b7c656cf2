// Notebook editing: each call changes the document through its rule, saves with
// a backup and answers the public state.
#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"
#include "notebook/editing.h"

namespace quillmoor::bridge {

namespace nb = notebook;

core::JsonText DesktopApi::save_memo(const json::value& memo) {
  return _edit([&](json::object& doc) { nb::save_memo(doc, memo); });
}

core::JsonText DesktopApi::update_user(const json::value& patch) {
  return _edit([&](json::object& doc) { nb::update_user(doc, patch); });
}

core::JsonText DesktopApi::add_work_record(const json::value& payload) {
  return _edit([&](json::object& doc) { nb::add_work_record(doc, payload); });
}

core::JsonText DesktopApi::update_work_record(const json::value& record_id,
                                              const json::value& patch) {
  return _edit([&](json::object& doc) { nb::update_work_record(doc, record_id, patch); });
}

core::JsonText DesktopApi::delete_work_record(const json::value& record_id) {
  return _edit([&](json::object& doc) { nb::delete_work_record(doc, record_id); });
}

core::JsonText DesktopApi::add_todo(const json::value& payload) {
  return _edit([&](json::object& doc) { nb::add_todo(doc, payload); });
}

core::JsonText DesktopApi::update_todo(const json::value& todo_id, const json::value& patch) {
  return _edit([&](json::object& doc) { nb::update_todo(doc, todo_id, patch); });
}

core::JsonText DesktopApi::reorder_todos(const json::value& todo_ids) {
  return _edit([&](json::object& doc) { nb::reorder_todos(doc, todo_ids); });
}

core::JsonText DesktopApi::delete_todo(const json::value& todo_id) {
  return _edit([&](json::object& doc) { nb::delete_todo(doc, todo_id); });
}

core::JsonText DesktopApi::clear_completed() {
  return _edit([&](json::object& doc) { nb::clear_completed(doc); });
}

core::JsonText DesktopApi::restore_todos(const json::value& entries) {
  return _edit([&](json::object& doc) { nb::restore_todos(doc, entries); });
}

core::JsonText DesktopApi::add_project(const json::value& payload) {
  return _edit([&](json::object& doc) { nb::add_project(doc, payload); });
}

core::JsonText DesktopApi::update_project(const json::value& project_id, const json::value& patch) {
  return _edit([&](json::object& doc) { nb::update_project(doc, project_id, patch); });
}

core::JsonText DesktopApi::delete_project(const json::value& project_id) {
  return _edit([&](json::object& doc) { nb::delete_project(doc, project_id); });
}

void add_notebook_calls(CallTable& calls) {
  using Api = DesktopApi;
  calls.add("save_memo", &Api::save_memo, Style::raising);
  calls.add("update_user", &Api::update_user, Style::raising);
  calls.add("add_work_record", &Api::add_work_record, Style::raising);
  calls.add("update_work_record", &Api::update_work_record, Style::raising);
  calls.add("delete_work_record", &Api::delete_work_record, Style::raising);
  calls.add("add_todo", &Api::add_todo, Style::raising);
  calls.add("update_todo", &Api::update_todo, Style::raising);
  calls.add("reorder_todos", &Api::reorder_todos, Style::raising);
  calls.add("delete_todo", &Api::delete_todo, Style::raising);
  calls.add("clear_completed", &Api::clear_completed, Style::raising);
  calls.add("restore_todos", &Api::restore_todos, Style::raising);
  calls.add("add_project", &Api::add_project, Style::raising);
  calls.add("update_project", &Api::update_project, Style::raising);
  calls.add("delete_project", &Api::delete_project, Style::raising);
}

}  // namespace quillmoor::bridge
