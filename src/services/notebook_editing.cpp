// Notebook editing: each call changes the document through its rule, saves with
// a backup and answers the public state.
#include "notebook/editing.h"
#include "services/notebook_service.h"

namespace quillmoor::services {

namespace nb = notebook;

core::JsonText NotebookService::save_memo(const json::value& memo) {
  return edit([&](json::object& doc) { nb::save_memo(doc, memo); });
}

core::JsonText NotebookService::update_user(const json::value& patch) {
  return edit([&](json::object& doc) { nb::update_user(doc, patch); });
}

core::JsonText NotebookService::add_work_record(const json::value& payload) {
  return edit([&](json::object& doc) { nb::add_work_record(doc, payload); });
}

core::JsonText NotebookService::update_work_record(const json::value& record_id,
                                                   const json::value& patch) {
  return edit([&](json::object& doc) { nb::update_work_record(doc, record_id, patch); });
}

core::JsonText NotebookService::delete_work_record(const json::value& record_id) {
  return edit([&](json::object& doc) { nb::delete_work_record(doc, record_id); });
}

core::JsonText NotebookService::add_todo(const json::value& payload) {
  return edit([&](json::object& doc) { nb::add_todo(doc, payload); });
}

core::JsonText NotebookService::update_todo(const json::value& todo_id, const json::value& patch) {
  return edit([&](json::object& doc) { nb::update_todo(doc, todo_id, patch); });
}

core::JsonText NotebookService::reorder_todos(const json::value& todo_ids) {
  return edit([&](json::object& doc) { nb::reorder_todos(doc, todo_ids); });
}

core::JsonText NotebookService::delete_todo(const json::value& todo_id) {
  return edit([&](json::object& doc) { nb::delete_todo(doc, todo_id); });
}

core::JsonText NotebookService::clear_completed() {
  return edit([&](json::object& doc) { nb::clear_completed(doc); });
}

core::JsonText NotebookService::restore_todos(const json::value& entries) {
  return edit([&](json::object& doc) { nb::restore_todos(doc, entries); });
}

core::JsonText NotebookService::add_project(const json::value& payload) {
  return edit([&](json::object& doc) { nb::add_project(doc, payload); });
}

core::JsonText NotebookService::update_project(const json::value& project_id,
                                               const json::value& patch) {
  return edit([&](json::object& doc) { nb::update_project(doc, project_id, patch); });
}

core::JsonText NotebookService::delete_project(const json::value& project_id) {
  return edit([&](json::object& doc) { nb::delete_project(doc, project_id); });
}

}  // namespace quillmoor::services
