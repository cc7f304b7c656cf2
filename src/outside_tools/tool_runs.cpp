/*
 * Implements the outside tools as plain functions over the notebook's JSON document. run_read and
 * run_write pick a tool by name, check its arguments with the helpers in the unnamed namespace,
 * and answer with views that rename stored members into a fixed shape. Reads never touch the
 * document. Writes first confirm that the target record exists, then change the document only
 * through the notebook's editing functions, and then read the stored record back to build both the
 * answer and a short summary. reminder_time turns the several accepted time texts into the stored
 * "YYYY-MM-DD HH:MM" form, and both task reminders and work-record times use it.
 */
#include "outside_tools/tool_runs.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "assistant/context_scores.h"
#include "core/json_rules.h"
#include "core/user_error.h"
#include "notebook/daily_report.h"
#include "notebook/editing.h"

namespace quillmoor::outside_tools {

namespace {

// Reads a member as text, passing an empty string to core::text_or_default as the default, so
// views and filters can compare without checking for presence.
std::string text_of(const json::object& record, std::string_view key) {
  return core::text_or_default(record, key, "");
}

// An argument that must be text when given.
std::optional<std::string> optional_text(const json::object& arguments, std::string_view key) {
  // An absent member and a JSON null are both treated as not given, so agents may send null for an
  // argument they leave out; any other non-text value is refused.
  const json::value* value = core::member(arguments, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw InvalidArguments(std::string(key) + " 必须是文本");
  return std::string(value->get_string());
}

std::string required_text(const json::object& arguments, std::string_view key) {
  // An empty text counts as missing, so a required argument must be present, textual and
  // non-empty.
  std::optional<std::string> text = optional_text(arguments, key);
  if (!text || text->empty()) throw InvalidArguments("缺少参数 " + std::string(key));
  return *text;
}

std::size_t limit_of(const json::object& arguments, std::size_t fallback, std::size_t most) {
  // The bounds checks run in this order so that a negative integer is refused by the `< 1` test
  // before it could be cast to size_t; for example, 0 and 600 (with most 500) both throw, while an
  // absent limit gives the fallback.
  const json::value* value = core::member(arguments, "limit");
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_int64() || value->get_int64() < 1 ||
      static_cast<std::size_t>(value->get_int64()) > most) {
    throw InvalidArguments("limit 必须是 1 到 " + std::to_string(most) + " 之间的整数");
  }
  return static_cast<std::size_t>(value->get_int64());
}

const json::object& object_argument(const json::object& arguments, std::string_view key) {
  // A missing member is refused as well, so callers can rely on getting a real object.
  const json::value* value = core::member(arguments, key);
  if (value == nullptr || !value->is_object())
    throw InvalidArguments(std::string(key) + " 必须是对象");
  return value->get_object();
}

// Only these members of an argument object are known; any other is a mistake.
void only(const json::object& given, std::initializer_list<std::string_view> known) {
  // Each member of `given` must appear in `known`; an empty `known` list therefore refuses any
  // argument at all.
  for (const auto& member : given) {
    if (std::find(known.begin(), known.end(), member.key()) == known.end()) {
      throw InvalidArguments("未知参数 " + std::string(member.key()));
    }
  }
}

// Folds both sides byte by byte with std::tolower, so the query "report" finds "Weekly Report"; an
// empty query matches every text, which lets callers pass an unset query through unchanged.
bool contains_folded(std::string_view text, std::string_view query) {
  if (query.empty()) return true;
  auto lower = [](std::string_view in) {
    std::string out(in);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return lower(text).find(lower(query)) != std::string::npos;
}

// Tasks keep their id under "_id", while records and projects use "id"; the view renames it so
// that every answer has the same shape, with all members present even when they are not stored.
json::object task_view(const json::object& todo) {
  return json::object{
      {"id", text_of(todo, "_id")},
      {"text", text_of(todo, "text")},
      {"done", core::truthy_member(todo, "done")},
      {"priority", text_of(todo, "priority")},
      {"tags", core::stored_or(todo, "tags", json::array())},
      {"remind_at", text_of(todo, "remind_at")},
      {"repeat", text_of(todo, "repeat")},
      {"repeat_rule", text_of(todo, "repeat_rule")},
      {"project_id", text_of(todo, "project_id")},
      {"note", text_of(todo, "note")},
      {"created_at", text_of(todo, "created_at")},
      {"completed_at", text_of(todo, "completed_at")},
  };
}

json::object record_view(const json::object& record) {
  return json::object{{"id", text_of(record, "id")},
                      {"content", text_of(record, "content")},
                      {"time", text_of(record, "time")},
                      {"project_id", text_of(record, "project_id")},
                      {"tags", core::stored_or(record, "tags", json::array())}};
}

json::object project_view(const json::object& project) {
  // A stored progress that is not a number is answered as 0, so agents always see a number.
  const json::value progress = core::stored_or(project, "progress", 0);
  return json::object{{"id", text_of(project, "id")},
                      {"name", text_of(project, "name")},
                      {"status", text_of(project, "status")},
                      {"progress", progress.is_number() ? progress : json::value(0)},
                      {"description", text_of(project, "description")},
                      {"updated_at", text_of(project, "updated_at")}};
}

const json::array& list_of(const json::object& document, std::string_view key) {
  // The static empty array lets callers iterate whether the list is missing or not an array, and
  // the returned reference stays valid after the call.
  static const json::array empty;
  const json::value* records = core::member(document, key);
  return records != nullptr && records->is_array() ? records->get_array() : empty;
}

template <class Each>
void for_each_object(const json::object& document, std::string_view key, Each&& each) {
  for (const json::value& record : list_of(document, key)) {
    // Entries that are not objects are skipped silently rather than refused.
    if (record.is_object()) each(record.get_object());
  }
}

json::object list_tasks(const json::object& document, const json::object& arguments,
                        const core::CivilTime& now) {
  only(arguments, {"view", "query", "limit"});
  const std::string view = optional_text(arguments, "view").value_or("all");
  if (view != "all" && view != "today" && view != "overdue" && view != "planned" &&
      view != "done") {
    throw InvalidArguments("view 只能是 all、today、overdue、planned 或 done");
  }
  const std::string query = optional_text(arguments, "query").value_or("");
  const std::size_t limit = limit_of(arguments, 50, 500);
  const std::string today = core::civil_date_text(now);
  // This is now cut to "YYYY-MM-DD HH:MM", the same width as stored reminders, so comparing the
  // texts follows time order.
  const std::string minute = core::civil_text(now).substr(0, 16);
  json::array tasks;
  std::size_t total = 0;
  for_each_object(document, "todos", [&](const json::object& todo) {
    const bool done = core::truthy_member(todo, "done");
    const std::string remind = text_of(todo, "remind_at");
    // Done tasks and open tasks without a reminder appear only under "all", or under "done" when
    // they are finished; the reminder views below apply only to open tasks that have a reminder.
    bool shown = view == "all" || (view == "done" && done);
    if (!done && !remind.empty()) {
      if (view == "today") shown = remind.starts_with(today);
      if (view == "overdue") shown = remind < minute;
      // A reminder at 08:00 today with now at 14:30 appears under today, under overdue (the 08:00
      // text sorts before the 14:30 one), and under planned through the starts_with(today) test.
      if (view == "planned") shown = remind >= minute || remind.starts_with(today);
    }
    if (!shown || !(contains_folded(text_of(todo, "text"), query) ||
                    contains_folded(text_of(todo, "note"), query))) {
      return;
    }
    // total counts every match, while only the first `limit` matches in document order are
    // returned, so agents can tell when the list was cut.
    ++total;
    if (tasks.size() < limit) tasks.push_back(task_view(todo));
  });
  return json::object{{"tasks", std::move(tasks)}, {"total", static_cast<std::int64_t>(total)}};
}

std::string date_argument(const json::object& arguments, std::string_view key) {
  std::optional<std::string> date = optional_text(arguments, key);
  // Only a missing or null argument gives "" (no bound); an empty text fails the length test below
  // and is refused.
  if (!date) return "";
  int y = 0, m = 0, d = 0;
  // The exact length of 10 together with the calendar check refuses texts of the wrong width and
  // impossible days.
  if (date->size() != 10 || std::sscanf(date->c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 ||
      !core::valid_civil_date(y, m, d)) {
    throw InvalidArguments(std::string(key) + " 必须是 YYYY-MM-DD 格式的日期");
  }
  return *date;
}

json::object list_work_records(const json::object& document, const json::object& arguments) {
  only(arguments, {"since", "until", "query", "limit"});
  const std::string since = date_argument(arguments, "since");
  const std::string until = date_argument(arguments, "until");
  const std::string query = optional_text(arguments, "query").value_or("");
  const std::size_t limit = limit_of(arguments, 50, 500);
  std::vector<const json::object*> found;
  for_each_object(document, "work_records", [&](const json::object& record) {
    // Only the date part of the record's time is compared, so since and until are both inclusive
    // whole days; a record without a time gives "", which falls before any since bound.
    const std::string day = text_of(record, "time").substr(0, 10);
    if (!since.empty() && day < since) return;
    if (!until.empty() && day > until) return;
    if (!contains_folded(text_of(record, "content"), query)) return;
    found.push_back(&record);
  });
  // Records are sorted newest first by their full time text; because the sort is stable, records
  // with equal times keep their document order. The pointers stay valid because the document is
  // const here.
  std::stable_sort(found.begin(), found.end(), [](const json::object* a, const json::object* b) {
    return text_of(*a, "time") > text_of(*b, "time");
  });
  json::array records;
  for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
    records.push_back(record_view(*found[i]));
  }
  return json::object{{"records", std::move(records)},
                      {"total", static_cast<std::int64_t>(found.size())}};
}

json::object search_notebook(const json::object& document, const json::object& arguments,
                             const core::CivilTime& now) {
  only(arguments, {"query", "limit"});
  const std::string query = required_text(arguments, "query");
  const std::size_t limit = limit_of(arguments, 10, 100);
  assistant::RelevanceScorer scorer(query, now);
  struct Hit {
    double score;
    json::object view;
  };
  std::vector<Hit> hits;
  auto consider = [&](std::string_view list, const char* kind, const char* id_key,
                      const char* text_key) {
    for (const json::value& item : list_of(document, list)) {
      if (!item.is_object()) continue;
      const double score = scorer.score(item);
      // Items with a score of zero or below are not hits at all.
      if (score <= 0) continue;
      hits.push_back({score, json::object{{"kind", kind},
                                          {"id", text_of(item.get_object(), id_key)},
                                          {"text", text_of(item.get_object(), text_key)},
                                          {"score", score}}});
    }
  };
  consider("todos", "task", "_id", "text");
  consider("work_records", "work_record", "id", "content");
  consider("projects", "project", "id", "name");
  // The stable sort means equal scores keep the consider order, with tasks first, then work
  // records, then projects.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.score > b.score; });
  json::array results;
  for (std::size_t i = 0; i < hits.size() && i < limit; ++i) results.push_back(hits[i].view);
  return json::object{{"results", std::move(results)}};
}

// Returns a mutable reference into the document; when no record matches, it throws UserError with
// the notebook-facing `missing` message instead of InvalidArguments.
json::object& find_by(json::object& document, std::string_view list, std::string_view id_key,
                      const std::string& id, const char* missing) {
  for (json::value& record : notebook::records(document, list)) {
    if (record.is_object() && text_of(record.get_object(), id_key) == id) {
      return record.as_object();
    }
  }
  throw UserError(missing);
}

// A task's patch in the notebook's own members; the title follows the text.
json::object task_patch(const json::object& given, const core::CivilTime& now) {
  // Here "done" is accepted, but add_task checks its own argument list first, and that list leaves
  // "done" out.
  only(given, {"text", "priority", "tags", "remind_at", "repeat", "project_id", "note", "done"});
  json::object patch;
  if (std::optional<std::string> text = optional_text(given, "text")) {
    if (text->empty()) throw InvalidArguments("text 不能为空");
    patch["text"] = *text;
    // The text is also written under "title", keeping the two members equal as the comment above
    // says.
    patch["title"] = *text;
  }
  if (std::optional<std::string> priority = optional_text(given, "priority")) {
    if (*priority != "高" && *priority != "中" && *priority != "低") {
      throw InvalidArguments("priority 只能是 高、中 或 低");
    }
    patch["priority"] = *priority;
  }
  // Unlike the text arguments, an explicit null for tags is refused, because only arrays whose
  // elements are all strings pass.
  if (const json::value* tags = core::member(given, "tags")) {
    if (!tags->is_array() || !std::all_of(tags->get_array().begin(), tags->get_array().end(),
                                          [](const json::value& tag) { return tag.is_string(); })) {
      throw InvalidArguments("tags 必须是文本列表");
    }
    patch["tags"] = *tags;
  }
  if (std::optional<std::string> remind = optional_text(given, "remind_at")) {
    if (remind->empty()) {
      // An empty text clears the reminder instead of being parsed.
      patch["remind_at"] = "";
    } else {
      std::optional<std::string> at = reminder_time(*remind, now);
      if (!at) throw InvalidArguments("无法识别的提醒时间：" + *remind);
      patch["remind_at"] = *at;
    }
    // Setting or clearing a reminder always resets "reminded" to false.
    patch["reminded"] = false;
  }
  if (std::optional<std::string> repeat = optional_text(given, "repeat")) {
    if (*repeat != "none" && *repeat != "daily" && *repeat != "weekly" && *repeat != "monthly") {
      throw InvalidArguments("repeat 只能是 none、daily、weekly 或 monthly");
    }
    patch["repeat"] = *repeat;
    // The page keeps richer repeats (workdays…) as a rule beside `repeat`; a repeat
    // set here replaces it.
    patch["repeat_rule"] = "";
  }
  for (const char* key : {"project_id", "note"}) {
    // project_id and note accept an empty text, which clears them.
    if (std::optional<std::string> text = optional_text(given, key)) patch[key] = *text;
  }
  if (const json::value* done = core::member(given, "done")) {
    // A null done is refused as well, because only JSON booleans pass.
    if (!done->is_bool()) throw InvalidArguments("done 必须是 true 或 false");
    patch["done"] = *done;
  }
  return patch;
}

json::object project_patch(const json::object& given) {
  only(given, {"name", "description", "status", "progress"});
  json::object patch;
  for (const char* key : {"name", "description", "status"}) {
    if (std::optional<std::string> text = optional_text(given, key)) patch[key] = *text;
  }
  if (const json::value* progress = core::member(given, "progress")) {
    // Any JSON number in [0, 100] is accepted, so 42.5 passes while 100.5 and -1 are refused.
    if (!progress->is_number() || progress->to_number<double>() < 0 ||
        progress->to_number<double>() > 100) {
      throw InvalidArguments("progress 必须是 0 到 100 之间的数");
    }
    patch["progress"] = *progress;
  }
  return patch;
}

std::string quoted(const std::string& text) {
  constexpr std::size_t kShown = 40;
  // Texts longer than 40 bytes are cut and marked with "…", which keeps summaries short.
  std::string shown = text.size() > kShown ? text.substr(0, kShown) + "…" : text;
  return "“" + shown + "”";
}

}  // namespace

std::optional<std::string> reminder_time(std::string_view given, const core::CivilTime& now) {
  std::string text(given);
  auto at = [&](int offset_days, int hour, int minute) -> std::optional<std::string> {
    // Each relative time goes through this check, so "明天 25:00" gives nothing.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    core::CivilTime day = now;
    day.hour = hour;
    day.minute = minute;
    day.second = 0;
    // The date is moved offset_days from today's date through core::civil_days_later, and the
    // result is cut to minutes.
    return core::civil_text(core::civil_days_later(day, offset_days)).substr(0, 16);
  };
  // The defaults h = 9 and mi = 0 give the 09:00 of a bare date, because the date-only pattern
  // never writes them.
  int y = 0, mo = 0, d = 0, h = 9, mi = 0;
  char tail = 0;
  // Requiring exactly 5 (or 3) conversions refuses trailing characters: any extra character fills
  // `tail` and raises the count.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) == 5 ||
      (text.size() == 10 && std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) == 3)) {
    if (!core::valid_civil_date(y, mo, d) || h > 23 || mi > 59 || h < 0 || mi < 0) {
      return std::nullopt;
    }
    // 20 bytes hold the 16 characters of "YYYY-MM-DD HH:MM" plus the terminator.
    char out[20];
    // Rewriting the fields pads them, so "2:5" read as hour and minute is stored as "02:05".
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
    return std::string(out);
  }
  for (auto [word, offset] : {std::pair{"今天", 0}, std::pair{"明天", 1}, std::pair{"后天", 2}}) {
    if (!text.starts_with(word)) continue;
    std::string rest = text.substr(std::string_view(word).size());
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    // A bare word means 09:00 on that day.
    if (rest.empty()) return at(offset, 9, 0);
    if (std::sscanf(rest.c_str(), "%2d:%2d%c", &h, &mi, &tail) == 2) return at(offset, h, mi);
    int hour = 0;
    int used = 0;
    // %n records how much the hour used, and the rest must be exactly "点"; "明天8点半" therefore gives
    // nothing.
    if (std::sscanf(rest.c_str(), "%2d%n", &hour, &used) == 1 && rest.substr(used) == "点") {
      return at(offset, hour, 0);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

json::array open_tasks(const json::object& document) {
  json::array tasks;
  for_each_object(document, "todos", [&](const json::object& todo) {
    // Every open task is returned with no limit, unlike list_tasks.
    if (!core::truthy_member(todo, "done")) tasks.push_back(task_view(todo));
  });
  return tasks;
}

json::object run_read(std::string_view name, const json::object& document,
                      const json::object& arguments, const core::CivilTime& now) {
  if (name == "list_tasks") return list_tasks(document, arguments, now);
  if (name == "list_work_records") return list_work_records(document, arguments);
  if (name == "list_projects") {
    // An empty list refuses any argument.
    only(arguments, {});
    json::array projects;
    for_each_object(document, "projects", [&](const json::object& project) {
      projects.push_back(project_view(project));
    });
    return json::object{{"projects", std::move(projects)}};
  }
  if (name == "get_memo") {
    only(arguments, {});
    return json::object{{"memo", text_of(document, "memo")}};
  }
  if (name == "daily_report") {
    only(arguments, {"date"});
    std::string date = date_argument(arguments, "date");
    // An absent date defaults to today's local date.
    if (date.empty()) date = core::civil_date_text(now);
    return json::object{{"date", date}, {"report", notebook::daily_report(document, date)}};
  }
  if (name == "search_notebook") return search_notebook(document, arguments, now);
  // Names that are not read tools end here, so a write tool's name sent to run_read is refused.
  throw InvalidArguments("未知工具 " + std::string(name));
}

WriteOutcome run_write(std::string_view name, json::object& document, const json::object& arguments,
                       const core::CivilTime& now) {
  if (name == "add_task") {
    only(arguments, {"text", "priority", "tags", "remind_at", "repeat", "project_id", "note"});
    // Called only for its check: task_patch accepts a missing text, but a new task needs one.
    required_text(arguments, "text");
    json::object payload = task_patch(arguments, now);
    // The title is removed from the payload for a new task, leaving only its text member.
    payload.erase("title");
    notebook::add_todo(document, payload);
    const json::object& added = notebook::records(document, "todos").back().get_object();
    return {json::object{{"task", task_view(added)}},
            "已添加任务" + quoted(text_of(added, "text"))};
  }
  if (name == "update_task" || name == "complete_task") {
    only(arguments, name == "update_task" ? std::initializer_list<std::string_view>{"id", "patch"}
                                          : std::initializer_list<std::string_view>{"id", "done"});
    const std::string id = required_text(arguments, "id");
    json::object patch;
    if (name == "update_task") {
      patch = task_patch(object_argument(arguments, "patch"), now);
    } else {
      const json::value* done = core::member(arguments, "done");
      if (done != nullptr && !done->is_bool()) throw InvalidArguments("done 必须是 true 或 false");
      // complete_task without "done" completes the task; "done": false reopens it.
      patch["done"] = done == nullptr || done->get_bool();
    }
    // The lookup runs before the update, so an unknown id fails with UserError before update_todo
    // runs.
    find_by(document, "todos", "_id", id, "任务不存在");
    notebook::update_todo(document, json::value(id), patch);
    // The task is looked up again after the update, so the view and the verb reflect what
    // update_todo stored.
    const json::object& task = find_by(document, "todos", "_id", id, "任务不存在");
    const bool done = core::truthy_member(task, "done");
    const std::string verb =
        name == "update_task" ? "已修改任务" : (done ? "已完成任务" : "已重新打开任务");
    return {json::object{{"task", task_view(task)}}, verb + quoted(text_of(task, "text"))};
  }
  if (name == "delete_task") {
    only(arguments, {"id"});
    const std::string id = required_text(arguments, "id");
    // The text is read before deleting, because the summary needs it once the record is gone.
    const std::string text = text_of(find_by(document, "todos", "_id", id, "任务不存在"), "text");
    notebook::delete_todo(document, json::value(id));
    return {json::object{{"deleted_id", id}}, "已删除任务" + quoted(text)};
  }
  if (name == "add_work_record") {
    only(arguments, {"content", "project_id", "time", "tags"});
    json::object payload{{"content", required_text(arguments, "content")}};
    if (std::optional<std::string> project = optional_text(arguments, "project_id")) {
      payload["project_id"] = *project;
    }
    std::string time = core::civil_text(now);
    if (std::optional<std::string> given = optional_text(arguments, "time")) {
      std::optional<std::string> at = reminder_time(*given, now);
      if (!at) throw InvalidArguments("无法识别的时间：" + *given);
      // reminder_time answers in minutes, so ":00" is added to match the seconds of
      // civil_text(now) used by default.
      time = *at + ":00";
    }
    payload["time"] = time;
    // created_at is set to the same time as the record's time.
    payload["created_at"] = time;
    if (const json::value* tags = core::member(arguments, "tags")) payload["tags"] = *tags;
    notebook::add_work_record(document, payload);
    const json::object& added = notebook::records(document, "work_records").back().get_object();
    return {json::object{{"record", record_view(added)}},
            "已添加工作记录" + quoted(text_of(added, "content"))};
  }
  if (name == "add_project") {
    only(arguments, {"name", "description", "status", "progress"});
    // Called only for its check, because project_patch accepts a missing or empty name.
    required_text(arguments, "name");
    notebook::add_project(document, project_patch(arguments));
    const json::object& added = notebook::records(document, "projects").back().get_object();
    return {json::object{{"project", project_view(added)}},
            "已添加项目" + quoted(text_of(added, "name"))};
  }
  if (name == "update_project") {
    only(arguments, {"id", "patch"});
    const std::string id = required_text(arguments, "id");
    const json::object patch = project_patch(object_argument(arguments, "patch"));
    // Same order as update_task: confirm the record exists, update it, then read the stored result
    // back.
    find_by(document, "projects", "id", id, "项目不存在");
    notebook::update_project(document, json::value(id), patch);
    const json::object& project = find_by(document, "projects", "id", id, "项目不存在");
    return {json::object{{"project", project_view(project)}},
            "已修改项目" + quoted(text_of(project, "name"))};
  }
  if (name == "append_to_memo") {
    only(arguments, {"text"});
    const std::string text = required_text(arguments, "text");
    std::string memo = text_of(document, "memo");
    // A line break is added only between an existing memo and the new text: "a" plus "b" gives
    // "a\nb", while an empty memo gives just "b".
    if (!memo.empty() && !memo.ends_with('\n')) memo += '\n';
    memo += text;
    notebook::save_memo(document, json::value(memo));
    return {json::object{{"memo", memo}}, "已追加到备忘录" + quoted(text)};
  }
  // Any name that is not a write tool, including the read tools, is refused.
  throw InvalidArguments("未知工具 " + std::string(name));
}

}  // namespace quillmoor::outside_tools
