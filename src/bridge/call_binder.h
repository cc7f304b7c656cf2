// The table of calls a page may make. Each row states the call's name, the
// service method that answers it and its result style, once; the method's
// parameters are the call's positional arguments (left-out ones are null).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/call_answer.h"
#include "bridge/desktop_api.h"
#include "core/json.h"

namespace quillmoor::bridge {

// raising: answers the result; a failure fails the call with its message.
// envelope: answers {"ok": …} built with Envelope; the failures the call expects
// are refusals inside it, anything else fails the call as for raising calls.
// boolean: answers true or false; a failure answers false.
enum class Style { raising, envelope, boolean };

using Handler = std::function<CallAnswer(DesktopApi&, const json::array& args)>;

// The argument at `index`, or null when the page left it out.
const json::value& arg(const json::array& args, std::size_t index);

// Runs `work` as a call of the given style answers.
CallAnswer run_styled(Style style, std::string_view name, const std::function<CallAnswer()>& work);

class CallTable {
 public:
  template <class Service, class Result, class... Params>
  void add(const std::string& name, Result (Service::*method)(Params...), Style style) {
    static_assert((std::is_same_v<Params, const json::value&> && ...),
                  "a bridge call takes its arguments as JSON values");
    calls_[name] = [method, style, name](DesktopApi& api, const json::array& args) -> CallAnswer {
      return run_styled(style, name, [&]() -> CallAnswer {
        return answer(invoke(api, method, args, std::index_sequence_for<Params...>{}));
      });
    };
  }

  const Handler* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  template <class Service, class Result, class... Params, std::size_t... I>
  static Result invoke(DesktopApi& api, Result (Service::*method)(Params...),
                       const json::array& args, std::index_sequence<I...>) {
    return (api.service<Service>().*method)(arg(args, I)...);
  }
  static CallAnswer answer(json::value value) { return value; }
  static CallAnswer answer(json::object value) { return json::value(std::move(value)); }
  static CallAnswer answer(core::JsonText text) { return text; }
  static CallAnswer answer(const std::string& text) { return json::value(json::string(text)); }
  static CallAnswer answer(bool flag) { return json::value(flag); }

  std::map<std::string, Handler, std::less<>> calls_;
};

// The families of calls, each registered from its own file.
void add_state_calls(CallTable& calls);           // calls_state.cpp
void add_window_calls(CallTable& calls);          // calls_window.cpp
void add_notebook_calls(CallTable& calls);        // calls_notebook.cpp
void add_status_calls(CallTable& calls);          // calls_status.cpp
void add_backup_calls(CallTable& calls);          // calls_backup.cpp
void add_account_calls(CallTable& calls);         // calls_account.cpp
void add_agent_settings_calls(CallTable& calls);  // calls_agent_settings.cpp
void add_assistant_calls(CallTable& calls);       // calls_assistant.cpp
void add_agent_memory_calls(CallTable& calls);    // calls_agent_memories.cpp
void add_outside_tool_calls(CallTable& calls);    // calls_outside_tools.cpp

}  // namespace quillmoor::bridge
