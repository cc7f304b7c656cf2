#include "bridge/call_table.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

void add_notebook_calls(CallTable& table) {
  using Api = DesktopApi;
  auto one = [&](const char* name, json::object (Api::*method)(const json::value&)) {
    table[name] = [method](Api& api, const json::array& args) -> json::value {
      return (api.*method)(arg(args, 0));
    };
  };
  auto two = [&](const char* name,
                 json::object (Api::*method)(const json::value&, const json::value&)) {
    table[name] = [method](Api& api, const json::array& args) -> json::value {
      return (api.*method)(arg(args, 0), arg(args, 1));
    };
  };
  one("save_memo", &Api::save_memo);
  one("update_user", &Api::update_user);
  one("add_work_record", &Api::add_work_record);
  two("update_work_record", &Api::update_work_record);
  one("delete_work_record", &Api::delete_work_record);
  one("add_todo", &Api::add_todo);
  two("update_todo", &Api::update_todo);
  one("reorder_todos", &Api::reorder_todos);
  one("delete_todo", &Api::delete_todo);
  table["clear_completed"] = [](Api& api, const json::array&) -> json::value {
    return api.clear_completed();
  };
  one("add_project", &Api::add_project);
  two("update_project", &Api::update_project);
  one("delete_project", &Api::delete_project);
}

}  // namespace quillmoor::bridge
