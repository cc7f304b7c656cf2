/*
 * Routes one read-only tool action by its "type" to one of five tools. It reads workspace_root
 * from the configuration's "agent" object and passes it on. The two web tools run only when
 * agent.enable_web_tools is truthy, and any other type throws.
 */
#include "tools/tool_dispatch.h"

#include "core/json_rules.h"
#include "core/user_error.h"
#include "tools/web_fetch.h"
#include "tools/web_search.h"
#include "tools/workspace_tools.h"

namespace quillmoor::tools {

namespace {

// An absent member or a non-integer value both give 0.
std::int64_t line_or_zero(const json::object& action, std::string_view key) {
  const json::value* value = core::member(action, key);
  if (value == nullptr) return 0;
  return core::as_integer(*value).value_or(0);
}

std::string text_of(const json::object& action, std::string_view key) {
  const json::value* value = core::member(action, key);
  return value == nullptr ? std::string() : core::as_text(*value);
}

}  // namespace

std::string execute_read_only_tool(const json::value& action_value, const json::value& config) {
  const json::object& action = core::object_view(action_value);
  const std::string type = text_of(action, "type");
  const json::object& configuration = core::object_view(config);
  const json::value* agent_value = core::member(configuration, "agent");
  // A missing "agent" member is read through a default json value, so the lookups below still have
  // an object to read.
  const json::object& agent =
      agent_value == nullptr ? core::object_view(json::value()) : core::object_view(*agent_value);
  // Read for every type, web tools included; it is empty when missing, and judging it is left to
  // the workspace tools.
  const std::string root = text_of(agent, "workspace_root");

  if (type == "list_workspace") {
    return list_workspace(root, core::text_or_default(action, "path", "."));
  }
  if (type == "read_workspace_file") {
    return read_workspace_file(root, text_of(action, "path"), line_or_zero(action, "start_line"),
                               line_or_zero(action, "end_line"));
  }
  if (type == "search_workspace") {
    return search_workspace(root, text_of(action, "query"),
                            core::text_or_default(action, "path", "."));
  }
  if (type == "search_web") {
    // Checked before the query is read, so a disabled tool fails whatever its input.
    if (!core::truthy_member(agent, "enable_web_tools")) {
      throw UserError("网页搜索工具尚未在小Quillmoor设置中启用");
    }
    return search_web(text_of(action, "query"));
  }
  if (type == "fetch_url") {
    if (!core::truthy_member(agent, "enable_web_tools")) {
      throw UserError("网页读取工具尚未在小Quillmoor设置中启用");
    }
    return fetch_url(text_of(action, "url"));
  }
  throw UserError("不支持的小Quillmoor工具");
}

}  // namespace quillmoor::tools
