/*
 * Holds the fixed catalogue of tools offered to outside programs and turns it into JSON
 * descriptors filtered by permission. Each entry of kTools carries its name, a bilingual title and
 * description, and input and output schemas as JSON text. Output schemas may name the shared task,
 * record and project shapes by placeholder, which expand splices in before parsing.
 * tool_descriptors builds fresh descriptors on each call, while is_tool and is_read_tool look
 * entries up by name. The descriptor fields (inputSchema, outputSchema, annotations with
 * readOnlyHint and the like) match Model Context Protocol tool listings.
 */
#include "outside_tools/tool_catalogue.h"

#include <algorithm>
#include <string>

#include "core/json_rules.h"

namespace quillmoor::outside_tools {

namespace {

// One catalogue entry; every text is a string literal, so entries live for the whole program.
struct ToolSpec {
  const char* name;
  const char* title;
  const char* description;  // Chinese, then English
  const char* input;        // JSON Schema text
  // Output schema text, which may use the placeholders that expand replaces.
  const char* output;
  // read_only decides visibility under the read permission, the idempotent hint and whether an
  // undo_token is added to the output. destructive only feeds the destructive hint.
  bool read_only;
  bool destructive;
};

// The task shape reused by several output schemas. It must hold no placeholder itself, or expand's
// replacement loop would not end.
constexpr const char* kTask = R"({"type": "object", "properties": {
  "id": {"type": "string"}, "text": {"type": "string"}, "done": {"type": "boolean"},
  "priority": {"type": "string", "enum": ["高", "中", "低"]},
  "tags": {"type": "array", "items": {"type": "string"}},
  "remind_at": {"type": "string"}, "repeat": {"type": "string"},
  "repeat_rule": {"type": "string", "description": "iCalendar RRULE of a repeat that repeat cannot say (工作日…), else empty"},
  "project_id": {"type": "string"}, "note": {"type": "string"},
  "created_at": {"type": "string"}, "completed_at": {"type": "string"}},
  "required": ["id", "text", "done"]})";

// Shape of a work record in outputs; only id and content are required.
constexpr const char* kRecord = R"({"type": "object", "properties": {
  "id": {"type": "string"}, "content": {"type": "string"}, "time": {"type": "string"},
  "project_id": {"type": "string"}, "tags": {"type": "array", "items": {"type": "string"}}},
  "required": ["id", "content"]})";

// Shape of a project. Progress is any number here, while the add_project and update_project inputs
// limit it to 0–100.
constexpr const char* kProject = R"({"type": "object", "properties": {
  "id": {"type": "string"}, "name": {"type": "string"}, "status": {"type": "string"},
  "progress": {"type": "number"}, "description": {"type": "string"},
  "updated_at": {"type": "string"}},
  "required": ["id", "name"]})";

// "$task", "$record" and "$project" in a schema text stand for the shapes above.
std::string expand(std::string text) {
  // A placeholder must stand quoted as a whole JSON value, as in "items": "$task", and the quotes
  // go with it, giving "items": {"type": "object", ...}. Each search restarts from the front,
  // which finishes only because no shape contains a placeholder.
  for (auto [mark, shape] : {std::pair{"$task", kTask}, std::pair{"$record", kRecord},
                             std::pair{"$project", kProject}}) {
    const std::string quoted = std::string("\"") + mark + "\"";
    for (std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted)) {
      text.replace(at, quoted.size(), shape);
    }
  }
  return text;
}

// Entries are listed in the order descriptors are produced, and each name must be unique, since
// find returns the first match. Input schemas are parsed as they stand, so placeholders work only
// in output schemas.
const ToolSpec kTools[] = {
    {"list_tasks", "列出任务 / List tasks",
     "列出笔记本里的任务，可按视图（全部、今天、已逾期、计划、已完成）和关键词筛选。\n"
     "Lists the notebook's tasks, by view (all, today, overdue, planned, done) and query.",
     R"({"type": "object", "properties": {
       "view": {"type": "string", "enum": ["all", "today", "overdue", "planned", "done"], "default": "all"},
       "query": {"type": "string"}, "limit": {"type": "integer", "minimum": 1, "maximum": 500, "default": 50}},
       "additionalProperties": false})",
     R"({"type": "object", "properties": {"tasks": {"type": "array", "items": "$task"},
       "total": {"type": "integer"}}, "required": ["tasks", "total"]})",
     true, false},
    {"add_task", "添加任务 / Add a task",
     "添加一个任务，可带优先级、标签、提醒时间（\"YYYY-MM-DD HH:MM\"、\"今天 "
     "18:00\"、\"明天\"）、重复和项目。\n"
     "Adds a task, with priority, tags, a reminder (\"YYYY-MM-DD HH:MM\", \"今天 18:00\", "
     "\"明天\"), "
     "repeat and project.",
     R"({"type": "object", "properties": {
       "text": {"type": "string", "minLength": 1}, "priority": {"type": "string", "enum": ["高", "中", "低"]},
       "tags": {"type": "array", "items": {"type": "string"}}, "remind_at": {"type": "string"},
       "repeat": {"type": "string", "enum": ["none", "daily", "weekly", "monthly"]},
       "project_id": {"type": "string"}, "note": {"type": "string"}},
       "required": ["text"], "additionalProperties": false})",
     R"({"type": "object", "properties": {"task": "$task"},
       "required": ["task"]})",
     false, false},
    {"update_task", "修改任务 / Update a task",
     "修改一个任务的内容、优先级、标签、提醒、重复、项目或备注。\n"
     "Changes a task's text, priority, tags, reminder, repeat, project or note.",
     R"({"type": "object", "properties": {"id": {"type": "string"}, "patch": {"type": "object", "properties": {
       "text": {"type": "string"}, "priority": {"type": "string", "enum": ["高", "中", "低"]},
       "tags": {"type": "array", "items": {"type": "string"}}, "remind_at": {"type": "string"},
       "repeat": {"type": "string"}, "project_id": {"type": "string"}, "note": {"type": "string"},
       "done": {"type": "boolean"}}, "additionalProperties": false}},
       "required": ["id", "patch"], "additionalProperties": false})",
     R"({"type": "object", "properties": {"task": "$task"},
       "required": ["task"]})",
     false, false},
    {"complete_task", "完成任务 / Complete a task",
     "把任务标为已完成（done 为 false 时重新打开）。\nMarks a task done (reopens it with done "
     "false).",
     R"({"type": "object", "properties": {"id": {"type": "string"}, "done": {"type": "boolean", "default": true}},
       "required": ["id"], "additionalProperties": false})",
     R"({"type": "object", "properties": {"task": "$task"},
       "required": ["task"]})",
     false, false},
    {"delete_task", "删除任务 / Delete a task",
     "删除一个任务（可用 undo 撤销）。\nDeletes a task (undo takes it back).",
     R"({"type": "object", "properties": {"id": {"type": "string"}}, "required": ["id"],
       "additionalProperties": false})",
     R"({"type": "object", "properties": {"deleted_id": {"type": "string"}},
       "required": ["deleted_id"]})",
     false, true},
    {"list_work_records", "列出工作记录 / List work records",
     "列出工作记录，新的在前，可按时间范围（YYYY-MM-DD）和关键词筛选。\n"
     "Lists work records, newest first, by date range (YYYY-MM-DD) and query.",
     R"({"type": "object", "properties": {"since": {"type": "string"}, "until": {"type": "string"},
       "query": {"type": "string"}, "limit": {"type": "integer", "minimum": 1, "maximum": 500, "default": 50}},
       "additionalProperties": false})",
     R"({"type": "object", "properties": {"records": {"type": "array", "items": "$record"},
       "total": {"type": "integer"}}, "required": ["records", "total"]})",
     true, false},
    {"add_work_record", "添加工作记录 / Add a work record",
     "记下一条工作记录（做了什么），可关联项目和时间（\"YYYY-MM-DD HH:MM\"，默认现在）。\n"
     "Logs a work record (what was done), with a project and a time (\"YYYY-MM-DD HH:MM\", now by "
     "default).",
     R"({"type": "object", "properties": {"content": {"type": "string", "minLength": 1},
       "project_id": {"type": "string"}, "time": {"type": "string"},
       "tags": {"type": "array", "items": {"type": "string"}}},
       "required": ["content"], "additionalProperties": false})",
     R"({"type": "object", "properties": {"record": "$record"},
       "required": ["record"]})",
     false, false},
    {"list_projects", "列出项目 / List projects", "列出所有项目。\nLists every project.",
     R"({"type": "object", "properties": {}, "additionalProperties": false})",
     R"({"type": "object", "properties": {"projects": {"type": "array", "items": "$project"}},
       "required": ["projects"]})",
     true, false},
    {"add_project", "添加项目 / Add a project", "新建一个项目。\nCreates a project.",
     R"({"type": "object", "properties": {"name": {"type": "string", "minLength": 1},
       "description": {"type": "string"}, "status": {"type": "string"},
       "progress": {"type": "number", "minimum": 0, "maximum": 100}},
       "required": ["name"], "additionalProperties": false})",
     R"({"type": "object", "properties": {"project": "$project"},
       "required": ["project"]})",
     false, false},
    {"update_project", "修改项目 / Update a project",
     "修改一个项目的名称、描述、状态或进度。\nChanges a project's name, description, status or "
     "progress.",
     R"({"type": "object", "properties": {"id": {"type": "string"}, "patch": {"type": "object", "properties": {
       "name": {"type": "string"}, "description": {"type": "string"}, "status": {"type": "string"},
       "progress": {"type": "number", "minimum": 0, "maximum": 100}}, "additionalProperties": false}},
       "required": ["id", "patch"], "additionalProperties": false})",
     R"({"type": "object", "properties": {"project": "$project"},
       "required": ["project"]})",
     false, false},
    {"get_memo", "读取备忘录 / Read the memo", "读取备忘录全文。\nReads the whole memo.",
     R"({"type": "object", "properties": {}, "additionalProperties": false})",
     R"({"type": "object", "properties": {"memo": {"type": "string"}}, "required": ["memo"]})",
     true, false},
    {"append_to_memo", "追加到备忘录 / Append to the memo",
     "在备忘录末尾另起一行追加文字。\nAppends text to the memo on a new line.",
     R"({"type": "object", "properties": {"text": {"type": "string", "minLength": 1}},
       "required": ["text"], "additionalProperties": false})",
     R"({"type": "object", "properties": {"memo": {"type": "string"}},
       "required": ["memo"]})",
     false, false},
    {"daily_report", "日报 / Daily report",
     "某一天（YYYY-MM-DD，默认今天）的日报：完成的任务、工作记录、专注和接下来的任务。\n"
     "The report of a day (YYYY-MM-DD, today by default): tasks done, work records, focus, next "
     "tasks.",
     R"({"type": "object", "properties": {"date": {"type": "string"}}, "additionalProperties": false})",
     R"({"type": "object", "properties": {"date": {"type": "string"}, "report": {"type": "string"}},
       "required": ["date", "report"]})",
     true, false},
    {"search_notebook", "搜索笔记本 / Search the notebook",
     "按相关度搜索任务、工作记录和项目（与小Quillmoor取上下文的方式相同），附带分数。\n"
     "Searches tasks, work records and projects by relevance (as the assistant finds its context), "
     "with scores.",
     R"({"type": "object", "properties": {"query": {"type": "string", "minLength": 1},
       "limit": {"type": "integer", "minimum": 1, "maximum": 100, "default": 10}},
       "required": ["query"], "additionalProperties": false})",
     R"({"type": "object", "properties": {"results": {"type": "array", "items": {"type": "object",
       "properties": {"kind": {"type": "string", "enum": ["task", "work_record", "project"]},
       "id": {"type": "string"}, "text": {"type": "string"}, "score": {"type": "number"}},
       "required": ["kind", "id", "text", "score"]}}}, "required": ["results"]})",
     true, false},
    {"undo", "撤销 / Undo",
     "撤销一次写入：传入写入时返回的 undo_token。\nTakes a write back: pass the undo_token it "
     "answered.",
     R"({"type": "object", "properties": {"token": {"type": "string"}}, "required": ["token"],
       "additionalProperties": false})",
     R"({"type": "object", "properties": {"undone": {"type": "boolean"}}, "required": ["undone"]})",
     false, false},
};

// Text that core::parse_json rejects turns into an empty object rather than an error.
json::value parse(const std::string& text) {
  std::optional<json::value> parsed = core::parse_json(text);
  return parsed ? *parsed : json::value(json::object());
}

// Every write answers the token that undoes it, beside what its own schema says.
json::value output_schema(const ToolSpec& tool) {
  json::value schema = parse(expand(tool.output));
  // Read-only tools and undo itself answer no token; every other tool's schema gains an undo_token
  // string property and lists it as required.
  if (tool.read_only || std::string_view(tool.name) == "undo") return schema;
  json::object& shape = schema.as_object();
  // Every output text in kTools has both properties and required members, which these lines extend
  // in place.
  shape["properties"].as_object()["undo_token"] = json::object{{"type", "string"}};
  shape["required"].as_array().emplace_back("undo_token");
  return schema;
}

// Linear search by exact name; nullptr when no entry has it.
const ToolSpec* find(std::string_view name) {
  for (const ToolSpec& tool : kTools) {
    if (name == tool.name) return &tool;
  }
  return nullptr;
}

}  // namespace

// Only these exact lowercase words are accepted; anything else gives no permission.
std::optional<Permission> permission_from(std::string_view text) {
  if (text == "off") return Permission::off;
  if (text == "read") return Permission::read;
  if (text == "write") return Permission::write;
  return std::nullopt;
}

// Gives back the word permission_from accepts for each level, so the two round-trip.
const char* permission_text(Permission permission) {
  switch (permission) {
    case Permission::off:
      return "off";
    case Permission::read:
      return "read";
    case Permission::write:
      return "write";
  }
  // Reached only for a value outside the three enumerators, which is reported as write.
  return "write";
}

json::array tool_descriptors(Permission permission) {
  json::array tools;
  // With off, no tool is listed at all.
  if (permission == Permission::off) return tools;
  for (const ToolSpec& tool : kTools) {
    // read hides every tool not marked read_only; write lists the whole catalogue.
    if (permission == Permission::read && !tool.read_only) continue;
    // Each call parses the schemas afresh. The idempotent hint simply mirrors read_only, and the
    // open-world hint is always false.
    tools.push_back(json::object{{"name", tool.name},
                                 {"title", tool.title},
                                 {"description", tool.description},
                                 {"inputSchema", parse(tool.input)},
                                 {"outputSchema", output_schema(tool)},
                                 {"annotations", json::object{{"title", tool.title},
                                                              {"readOnlyHint", tool.read_only},
                                                              {"destructiveHint", tool.destructive},
                                                              {"idempotentHint", tool.read_only},
                                                              {"openWorldHint", false}}}});
  }
  return tools;
}

// Both lookups cover the whole catalogue regardless of permission.
bool is_tool(std::string_view name) { return find(name) != nullptr; }
// False for unknown names as well as for tools that write.
bool is_read_tool(std::string_view name) {
  const ToolSpec* tool = find(name);
  return tool != nullptr && tool->read_only;
}

// Two fixed resources, today's report as plain text and the open tasks as JSON, named by the
// REPORT_TODAY_URI and OPEN_TASKS_URI constants.
json::array resource_descriptors() {
  return json::array{
      json::object{{"uri", REPORT_TODAY_URI},
                   {"name", "report-today"},
                   {"title", "今天的日报 / Today's report"},
                   {"mimeType", "text/plain"}},
      json::object{{"uri", OPEN_TASKS_URI},
                   {"name", "open-tasks"},
                   {"title", "未完成的任务 / Open tasks"},
                   {"mimeType", "application/json"}},
  };
}

}  // namespace quillmoor::outside_tools
