/*
 * Serves MCP requests from outside agents against the notebook: listing tools and resources,
 * reading resources, calling tools and changing the stored permission. Every public method except
 * the constructor takes lock_ and checks permission_ before it reaches the notebook. permission_
 * is loaded from outside_tools_file at construction and defaults to write. mcp_call_tool validates
 * the name and arguments, then call_tool_locked sends read tools through notebook_.read and write
 * tools through notebook_.hold, where the write, an undo record kept in undo_ring_ under a token,
 * and the page's notice form one unit. undo_locked turns a token back into the stored record and
 * applies it.
 */
#include "services/outside_tools_service.h"

#include "assistant/undo_record.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/user_error.h"
#include "notebook/daily_report.h"
#include "outside_tools/tool_runs.h"

namespace quillmoor::services {

namespace ot = outside_tools;

namespace {

// Both messages are thrown as UserError from undo_locked: the first for an unknown token, the
// second when the memo has changed since the write.
constexpr const char* kCannotUndo = "该操作已无法撤销";
constexpr const char* kMemoChangedSince = "备忘录在那之后又改过，无法撤销";

// The text item is serialized before content is moved into structuredContent, so both carry the
// same data.
json::object tool_result(json::object content) {
  const std::string text = core::to_json_compact(content);
  return json::object{
      {"result",
       json::object{{"content", json::array{json::object{{"type", "text"}, {"text", text}}}},
                    {"structuredContent", std::move(content)},
                    {"isError", false}}}};
}

// Unlike tool_result, a failure carries only the text item and no structuredContent.
json::object tool_failure(const std::string& message) {
  return json::object{
      {"result",
       json::object{{"content", json::array{json::object{{"type", "text"}, {"text", message}}}},
                    {"isError", true}}}};
}

json::object invalid(const std::string& message) { return json::object{{"invalid", message}}; }

// The arrays and memo a write may change, as they were before it.
json::object snapshot_of(const json::object& document) {
  // The memo is stored with an empty default, so a missing memo later compares as empty text.
  json::object snapshot = assistant::undo_snapshot(document);
  snapshot["memo"] = core::stored_or(document, "memo", "");
  return snapshot;
}

}  // namespace

OutsideToolsService::OutsideToolsService(const platform::Locations& locations,
                                         NotebookService& notebook)
    : locations_(locations), notebook_(notebook), undo_ring_(locations.outside_undo_file) {
  // Runs before the object is shared, so it does not take lock_.
  load_permission();
}

void OutsideToolsService::load_permission() {
  std::error_code missing;
  // A missing file, or an error while checking for it, keeps the default write permission.
  if (!std::filesystem::exists(locations_.outside_tools_file, missing)) return;
  try {
    std::optional<json::value> stored =
        core::parse_json(core::read_file(locations_.outside_tools_file));
    if (stored && stored->is_object()) {
      // An absent permission key reads as write; an unrecognized text falls through to the log
      // below and keeps the default.
      if (auto level = ot::permission_from(
              core::text_or_default(stored->get_object(), "permission", "write"))) {
        permission_ = *level;
        return;
      }
    }
    // Reached when the text is not JSON, is not an object or names no known level, and permission_
    // stays write; a read or parse that throws is logged in the catch and has the same result.
    core::log_event("outside_tools.json cannot be read; agents may read and write");
  } catch (const std::exception& failure) {
    core::log_event(std::string("outside_tools.json cannot be read: ") + failure.what());
  }
}

json::object OutsideToolsService::mcp_list_tools() {
  std::lock_guard guard(lock_);
  return json::object{{"tools", ot::tool_descriptors(permission_)},
                      {"permission", ot::permission_text(permission_)}};
}

json::object OutsideToolsService::mcp_list_resources() {
  std::lock_guard guard(lock_);
  // Only off hides resources; read and write list the same ones.
  if (permission_ == ot::Permission::off) return json::object{{"resources", json::array()}};
  return json::object{{"resources", ot::resource_descriptors()}};
}

json::object OutsideToolsService::mcp_read_resource(const json::value& uri) {
  std::lock_guard guard(lock_);
  // A non-string uri becomes an empty address that matches no resource and ends in not_found.
  const std::string address = uri.is_string() ? std::string(uri.get_string()) : "";
  if (permission_ == ot::Permission::off) return json::object{{"not_found", "外部 AI 工具已关闭"}};
  // One clock reading supplies the report's date.
  const core::CivilTime now = core::local_civil_now();
  if (address == ot::REPORT_TODAY_URI) {
    std::string report = notebook_.read([&](const json::object& doc) {
      return notebook::daily_report(doc, core::civil_date_text(now));
    });
    return json::object{
        {"contents", json::array{json::object{
                         {"uri", address}, {"mimeType", "text/plain"}, {"text", report}}}}};
  }
  if (address == ot::OPEN_TASKS_URI) {
    // The open tasks go out as compact JSON text labelled application/json.
    json::array tasks = notebook_.read([](const json::object& doc) { return ot::open_tasks(doc); });
    return json::object{
        {"contents", json::array{json::object{{"uri", address},
                                              {"mimeType", "application/json"},
                                              {"text", core::to_json_compact(tasks)}}}}};
  }
  return json::object{{"not_found", "没有这个资源：" + address}};
}

json::object OutsideToolsService::mcp_call_tool(const json::value& name,
                                                const json::value& arguments) {
  // Validation happens before the lock; null arguments mean an empty object, and any other
  // non-object is refused.
  if (!name.is_string()) return invalid("工具名必须是文本");
  const std::string tool(name.get_string());
  json::object given;
  if (arguments.is_object()) {
    given = arguments.get_object();
  } else if (!arguments.is_null()) {
    return invalid("arguments 必须是对象");
  }
  std::lock_guard guard(lock_);
  // The unknown-tool check comes first, so an unknown name gets that message even when the
  // permission is off.
  if (!ot::is_tool(tool)) return invalid("未知工具：" + tool);
  if (permission_ == ot::Permission::off ||
      (permission_ == ot::Permission::read && !ot::is_read_tool(tool))) {
    return invalid("外部 AI 工具的权限不允许调用 " + tool);
  }
  // Handlers are tried in order, so InvalidArguments and UserError are matched before the general
  // std::exception; only the last case is logged and prefixed.
  try {
    return call_tool_locked(tool, given);
  } catch (const ot::InvalidArguments& wrong) {
    return invalid(wrong.what());
  } catch (const UserError& refused) {
    return tool_failure(refused.what());
  } catch (const std::exception& failure) {
    core::log_event(std::string("Outside tool ") + tool + " failed: " + failure.what());
    return tool_failure(std::string("操作失败：") + failure.what());
  }
}

json::object OutsideToolsService::call_tool_locked(const std::string& name,
                                                   const json::object& arguments) {
  // One time reading serves both read and write tools.
  const core::CivilTime now = core::local_civil_now();
  if (ot::is_read_tool(name)) {
    return tool_result(notebook_.read(
        [&](const json::object& doc) { return ot::run_read(name, doc, arguments, now); }));
  }
  // undo leaves before the write path, so undoing records no undo entry of its own.
  if (name == "undo") return undo_locked(arguments);
  // The write, its undo record and the page's notice are one unit: nothing else
  // changes the notebook in between.
  return notebook_.hold([&](NotebookService::Unit& unit) {
    // The snapshot is taken inside hold from the same unit that commits, so nothing else can
    // change the document in between.
    json::object before = snapshot_of(unit.document());
    ot::WriteOutcome outcome;
    // A refused call changes nothing: commit puts the document back.
    unit.commit([&](json::object& doc) { outcome = ot::run_write(name, doc, arguments, now); });
    // If run_write or commit throws, control leaves hold here and no token is stored.
    json::object record = assistant::undo_record(before, unit.document());
    const std::string memo_after = core::text_or_default(unit.document(), "memo", "");
    // The memo is compared on its own and stored only when it changed; for example, before a and
    // after ab stores memo_before a and memo_after ab.
    if (core::as_text(before.at("memo")) != memo_after) {
      record["memo_before"] = before.at("memo");
      record["memo_after"] = memo_after;
    }
    const std::string token = undo_ring_.store(assistant::UndoEntry{std::nullopt, record});
    unit.note_outside_change("外部工具：" + outcome.summary, token);
    core::log_event("Outside tool " + name + " changed the notebook");
    // The token goes back to the agent, which passes it as undo's token argument.
    outcome.content["undo_token"] = token;
    return tool_result(std::move(outcome.content));
  });
}

json::object OutsideToolsService::undo_locked(const json::object& arguments) {
  const json::value* token = core::member(arguments, "token");
  // A missing or non-string token is the agent's mistake and becomes an invalid answer.
  if (token == nullptr || !token->is_string()) throw ot::InvalidArguments("缺少参数 token");
  const std::string key(token->get_string());
  const assistant::UndoEntry* undo = undo_ring_.find(key);
  if (undo == nullptr) throw UserError(kCannotUndo);
  return notebook_.hold([&](NotebookService::Unit& unit) {
    const json::object& record = undo->record;
    // When the write changed the memo, the current memo must still equal memo_after; otherwise the
    // undo is refused so a later memo edit is not overwritten.
    if (const json::value* after = core::member(record, "memo_after")) {
      if (core::text_or_default(unit.document(), "memo", "") != core::as_text(*after)) {
        throw UserError(kMemoChangedSince);
      }
    }
    // A save that fails fails the call and keeps the token for another try.
    unit.commit(
        [&](json::object& doc) {
          // A copy without the memo keys leaves only the array fields for apply_undo_record.
          json::object arrays = record;
          arrays.erase("memo_before");
          arrays.erase("memo_after");
          assistant::apply_undo_record(doc, arrays);
          if (const json::value* memo = core::member(record, "memo_before")) doc["memo"] = *memo;
        },
        /*create_backup=*/false);
    undo_ring_.take(key);
    // The notice has an empty token because an undo offers nothing further to undo.
    unit.note_outside_change("外部工具：已撤销一次修改", "");
    return tool_result(json::object{{"undone", true}});
  });
}

json::object OutsideToolsService::get_mcp_settings() {
  std::lock_guard guard(lock_);
  return json::object{{"permission", ot::permission_text(permission_)},
                      {"program", (locations_.app_dir / "quillmoor").string()}};
}

json::object OutsideToolsService::update_mcp_permission(const json::value& permission) {
  // A non-string or unknown level becomes nullopt and is refused before the lock or file are
  // touched.
  const std::optional<ot::Permission> level =
      permission.is_string() ? ot::permission_from(permission.get_string()) : std::nullopt;
  if (!level) throw UserError("权限只能是 off、read 或 write");
  std::lock_guard guard(lock_);
  // The file is written before permission_ changes, so a failed write throws and leaves the old
  // level in force.
  core::write_file_atomic(
      locations_.outside_tools_file,
      core::to_json_indented(json::object{{"permission", ot::permission_text(*level)}}));
  permission_ = *level;
  core::log_event(std::string("Outside AI tools set to ") + ot::permission_text(*level));
  return json::object{{"permission", ot::permission_text(permission_)},
                      {"program", (locations_.app_dir / "quillmoor").string()}};
}

}  // namespace quillmoor::services
