// Notebook editing: each call changes the document through its rule, saves with
// a backup and answers the public state.
#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_notebook_calls(CallTable& calls) {
  using Notebook = services::NotebookService;
  calls.add("save_memo", &Notebook::save_memo, Style::raising);
  calls.add("update_user", &Notebook::update_user, Style::raising);
  calls.add("add_work_record", &Notebook::add_work_record, Style::raising);
  calls.add("update_work_record", &Notebook::update_work_record, Style::raising);
  calls.add("delete_work_record", &Notebook::delete_work_record, Style::raising);
  calls.add("add_todo", &Notebook::add_todo, Style::raising);
  calls.add("update_todo", &Notebook::update_todo, Style::raising);
  calls.add("reorder_todos", &Notebook::reorder_todos, Style::raising);
  calls.add("delete_todo", &Notebook::delete_todo, Style::raising);
  calls.add("clear_completed", &Notebook::clear_completed, Style::raising);
  calls.add("restore_todos", &Notebook::restore_todos, Style::raising);
  calls.add("add_project", &Notebook::add_project, Style::raising);
  calls.add("update_project", &Notebook::update_project, Style::raising);
  calls.add("delete_project", &Notebook::delete_project, Style::raising);
  // Any of the above by name, answering only what changed since the page's last answer.
  calls.add("edit_changes", &Notebook::edit_changes, Style::raising);
}

}  // namespace quillmoor::bridge
