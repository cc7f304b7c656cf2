/*
 * Maps bridge call names to handlers through one table and routes a page's calls into it. The
 * table is a function-local static, filled once on first use, with concurrent first callers
 * waiting under C++ static initialisation; every later lookup only reads it. A handler's failures
 * pass through run_styled.
 */
#include "bridge/dispatch.h"

#include "core/user_error.h"
#include "services/envelope.h"

namespace quillmoor::bridge {

namespace {

const CallTable& table() {
  static const CallTable calls = [] {
    CallTable all;
    add_state_calls(all);
    add_window_calls(all);
    add_notebook_calls(all);
    add_status_calls(all);
    add_backup_calls(all);
    add_account_calls(all);
    add_agent_settings_calls(all);
    add_assistant_calls(all);
    add_agent_memory_calls(all);
    add_outside_tool_calls(all);
    return all;
  }();
  return calls;
}

}  // namespace

// An index past the end yields a shared null value instead of throwing, so handlers see missing
// trailing arguments as null.
const json::value& arg(const json::array& args, std::size_t index) {
  static const json::value null_value;
  return index < args.size() ? args[index] : null_value;
}

// A failure is first handed to page_message with the call's name. Boolean-style calls then answer
// false; every other style rethrows the same exception.
CallAnswer run_styled(Style style, std::string_view name, const std::function<CallAnswer()>& work) {
  try {
    return work();
  } catch (const std::exception& failure) {
    services::page_message(failure, name);
    if (style == Style::boolean) return json::value(false);
    throw;
  }
}

const Handler* CallTable::find(std::string_view name) const {
  auto it = calls_.find(name);
  return it == calls_.end() ? nullptr : &it->second;
}

std::vector<std::string> CallTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, handler] : calls_) out.push_back(name);
  return out;
}

bool is_bridge_call(std::string_view name) { return table().find(name) != nullptr; }

std::vector<std::string> bridge_call_names() { return table().names(); }

CallAnswer dispatch_answer(DesktopApi& api, std::string_view name, const json::array& args) {
  const Handler* handler = table().find(name);
  // A name not in the table fails before any handler runs.
  if (handler == nullptr) throw UserError("未知的桥接调用：" + std::string(name));
  return (*handler)(api, args);
}

json::value dispatch(DesktopApi& api, std::string_view name, const json::array& args) {
  return dispatch_answer(api, name, args).value();
}

}  // namespace quillmoor::bridge
