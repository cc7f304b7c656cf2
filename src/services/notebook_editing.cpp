// Notebook editing: each call changes the document through its rule, saves with
// a backup and answers the public state.
#include <unordered_map>

#include "core/messages.h"
#include "core/user_error.h"
#include "notebook/editing.h"
#include "services/notebook_service.h"

namespace quillmoor::services {

namespace nb = notebook;

// Each wrapper hands edit a lambda that captures its arguments by reference. This is enough
// because edit runs the change and returns before the wrapper does, so those references never
// outlive the call. The change runs under the service lock, is saved with a backup, and the answer
// is the public state as text.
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

namespace {

using EditOf = Change (*)(const json::array& args);

// A missing argument reads as one shared static null value instead of failing. A call with too few
// arguments therefore passes null on to the notebook rule, which decides whether to refuse it. For
// example, update_todo with ["t1"] gets id "t1" and a null patch.
const json::value& arg(const json::array& args, std::size_t at) {
  static const json::value none;
  return at < args.size() ? args[at] : none;
}

// The editing calls above by name, for edit_changes; each takes its arguments as those do.
const std::unordered_map<std::string_view, EditOf> kPageEdits{
    {"save_memo",
     [](const json::array& a) -> Change {
       // The init-capture copies the argument out of args. The returned Change outlives the array
       // it was built from, because edit_changes runs it later, after taking the lock.
       return [m = arg(a, 0)](json::object& doc) { nb::save_memo(doc, m); };
     }},
    {"update_user",
     [](const json::array& a) -> Change {
       return [p = arg(a, 0)](json::object& doc) { nb::update_user(doc, p); };
     }},
    {"add_work_record",
     [](const json::array& a) -> Change {
       return [p = arg(a, 0)](json::object& doc) { nb::add_work_record(doc, p); };
     }},
    {"update_work_record",
     [](const json::array& a) -> Change {
       // Two arguments, in the same order as the public update_work_record: the id at index 0 and
       // the patch at index 1.
       return [id = arg(a, 0), p = arg(a, 1)](json::object& doc) {
         nb::update_work_record(doc, id, p);
       };
     }},
    {"delete_work_record",
     [](const json::array& a) -> Change {
       return [id = arg(a, 0)](json::object& doc) { nb::delete_work_record(doc, id); };
     }},
    {"add_todo",
     [](const json::array& a) -> Change {
       return [p = arg(a, 0)](json::object& doc) { nb::add_todo(doc, p); };
     }},
    {"update_todo",
     [](const json::array& a) -> Change {
       return [id = arg(a, 0), p = arg(a, 1)](json::object& doc) { nb::update_todo(doc, id, p); };
     }},
    {"reorder_todos",
     [](const json::array& a) -> Change {
       return [ids = arg(a, 0)](json::object& doc) { nb::reorder_todos(doc, ids); };
     }},
    {"delete_todo",
     [](const json::array& a) -> Change {
       return [id = arg(a, 0)](json::object& doc) { nb::delete_todo(doc, id); };
     }},
    {"clear_completed",
     [](const json::array&) -> Change {
       // Takes no arguments, so any entries the page sends in args are ignored.
       return [](json::object& doc) { nb::clear_completed(doc); };
     }},
    {"restore_todos",
     [](const json::array& a) -> Change {
       return [e = arg(a, 0)](json::object& doc) { nb::restore_todos(doc, e); };
     }},
    {"add_project",
     [](const json::array& a) -> Change {
       return [p = arg(a, 0)](json::object& doc) { nb::add_project(doc, p); };
     }},
    {"update_project",
     [](const json::array& a) -> Change {
       return
           [id = arg(a, 0), p = arg(a, 1)](json::object& doc) { nb::update_project(doc, id, p); };
     }},
    {"delete_project",
     [](const json::array& a) -> Change {
       return [id = arg(a, 0)](json::object& doc) { nb::delete_project(doc, id); };
     }},
};

}  // namespace

// The name is looked up before the shape of args is checked, so an unknown name is reported as
// such even when args is not an array. The function is static and takes no lock, which lets
// edit_changes build the change before locking. The returned Change holds its own copies of the
// arguments and keeps no reference into args.
Change NotebookService::page_edit(std::string_view name, const json::value& args) {
  const auto found = kPageEdits.find(name);
  if (found == kPageEdits.end()) throw UserError("没有这个修改：" + std::string(name));
  if (!args.is_array()) throw UserError(messages::BAD_REQUEST);
  return found->second(args.get_array());
}

}  // namespace quillmoor::services
