// The notebook's tools for the user's own AI agents, reached through MCP
// (`quillmoor mcp`, which forwards here through the control socket or opens the
// notebook itself for one request). Reads and writes go through the notebook's
// rules, saves and backups; each write answers an undo token kept on disk, and the
// page is told of it at once. What agents may do is one setting of this computer.
// Its lock is taken before the notebook's, never after.
#pragma once

#include <mutex>

#include "assistant/action_execution.h"
#include "core/json.h"
#include "outside_tools/tool_catalogue.h"
#include "platform/paths.h"
#include "services/notebook_service.h"

namespace quillmoor::services {

class OutsideToolsService {
 public:
  OutsideToolsService(const platform::Locations& locations, NotebookService& notebook);
  OutsideToolsService(const OutsideToolsService&) = delete;
  OutsideToolsService& operator=(const OutsideToolsService&) = delete;

  // {tools, permission}: the MCP tools the setting allows.
  json::object mcp_list_tools();
  // {result: CallToolResult} or {invalid: message} for a call the agent got wrong
  // (an unknown or unpermitted tool, malformed arguments).
  json::object mcp_call_tool(const json::value& name, const json::value& arguments);
  json::object mcp_list_resources();
  // {contents} or {not_found: message}.
  json::object mcp_read_resource(const json::value& uri);
  // {permission, server}: the setting and the line that starts the server.
  json::object get_mcp_settings();
  json::object update_mcp_permission(const json::value& permission);

 private:
  json::object call_tool_locked(const std::string& name, const json::object& arguments);
  json::object undo_locked(const json::object& arguments);
  void load_permission();

  const platform::Locations& locations_;
  NotebookService& notebook_;
  std::mutex lock_;
  outside_tools::Permission permission_ = outside_tools::Permission::write;
  assistant::UndoRing undo_ring_;
};

}  // namespace quillmoor::services
