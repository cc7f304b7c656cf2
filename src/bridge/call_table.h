// The families of bridge calls, each registered from its own file. Every
// family adds its names to the one table the dispatcher reads.
#pragma once

#include <map>
#include <string>

#include "bridge/dispatch.h"

namespace quillmoor::bridge {

using CallTable = std::map<std::string, Handler, std::less<>>;

void add_state_calls(CallTable& table);           // calls_state.cpp
void add_notebook_calls(CallTable& table);        // calls_notebook.cpp
void add_agent_settings_calls(CallTable& table);  // calls_agent_settings.cpp
void add_state_calls(CallTable& table);           // calls_state.cpp
void add_notebook_calls(CallTable& table);        // calls_notebook.cpp
void add_account_calls(CallTable& table);         // calls_account.cpp
void add_state_calls(CallTable& table);           // calls_state.cpp
void add_notebook_calls(CallTable& table);        // calls_notebook.cpp
void add_status_calls(CallTable& table);          // calls_status.cpp
void add_backup_calls(CallTable& table);          // calls_backup.cpp
void add_state_calls(CallTable& table);           // calls_state.cpp
void add_notebook_calls(CallTable& table);        // calls_notebook.cpp
void add_window_calls(CallTable& table);          // calls_window.cpp

}  // namespace quillmoor::bridge
