// The user's own AI agents (MCP): the tools they see, their calls and the setting
// of what they may do.
#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_outside_tool_calls(CallTable& calls) {
  using Tools = services::OutsideToolsService;
  calls.add("mcp_list_tools", &Tools::mcp_list_tools, Style::raising);
  calls.add("mcp_call_tool", &Tools::mcp_call_tool, Style::raising);
  calls.add("mcp_list_resources", &Tools::mcp_list_resources, Style::raising);
  calls.add("mcp_read_resource", &Tools::mcp_read_resource, Style::raising);
  calls.add("get_mcp_settings", &Tools::get_mcp_settings, Style::raising);
  calls.add("update_mcp_permission", &Tools::update_mcp_permission, Style::raising);
}

}  // namespace quillmoor::bridge
