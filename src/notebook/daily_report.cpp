#include "notebook/daily_report.h"

#include <algorithm>
#include <vector>

#include "core/json_rules.h"

namespace quillmoor::notebook {

namespace {

// A member as text; `fallback` only when the member is absent.
std::string field(const json::object& record, std::string_view key, std::string_view fallback) {
  // as_text turns a present member of any type into text, and only an absent member uses the
  // fallback, so a present but null or non-text member never takes it.
  const json::value* value = core::member(record, key);
  return value != nullptr ? core::as_text(*value) : std::string(fallback);
}

bool begins_with_day(const json::object& record, std::string_view key, std::string_view day) {
  // This is a plain prefix test: an empty day matches every record, including records with no
  // date.
  return field(record, key, "").starts_with(day);
}

std::vector<const json::object*> objects_of(const json::object& document, std::string_view key) {
  std::vector<const json::object*> records;
  const json::value* array = core::member(document, key);
  if (array == nullptr || !array->is_array()) return records;
  for (const auto& item : array->get_array()) {
    // The pointers point into the document and stay valid only while it is unchanged.
    if (item.is_object()) records.push_back(&item.get_object());
  }
  return records;
}

}  // namespace

std::string daily_report(const json::object& document, std::string_view today) {
  std::vector<std::string> done_today, pending;
  for (const json::object* todo : objects_of(document, "todos")) {
    if (core::truthy_member(*todo, "done")) {
      if (begins_with_day(*todo, "done_at", today)) done_today.push_back(field(*todo, "text", ""));
    } else {
      pending.push_back(field(*todo, "text", ""));
    }
  }

  std::vector<const json::object*> records;
  for (const json::object* record : objects_of(document, "work_records")) {
    if (begins_with_day(*record, "created_at", today)) records.push_back(record);
  }

  std::int64_t focus_minutes = 0;
  for (const json::object* session : objects_of(document, "focus_sessions")) {
    if (!begins_with_day(*session, "started_at", today)) continue;
    const json::value* minutes = core::member(*session, "minutes");
    std::int64_t counted = minutes != nullptr ? core::as_integer(*minutes).value_or(0) : 0;
    // Absent, non-integer or negative minutes add nothing to the total.
    focus_minutes += std::max<std::int64_t>(counted, 0);
  }

  std::vector<std::string> lines = {"AI 日报｜" + std::string(today), "", "今日完成"};
  for (const auto& text : done_today) lines.push_back("- " + text);
  if (done_today.empty()) lines.push_back("- 暂无已勾选完成项");

  lines.insert(lines.end(), {"", "工作记录"});
  constexpr std::size_t kRecordLines = 8;
  // Only the last eight of the day's records are shown, in document order: with 11 records, the
  // 4th to the 11th appear.
  std::size_t first = records.size() > kRecordLines ? records.size() - kRecordLines : 0;
  for (std::size_t i = first; i < records.size(); ++i) {
    lines.push_back("- [" + field(*records[i], "category", "工作记录") + "] " +
                    field(*records[i], "content", ""));
  }
  if (records.empty()) lines.push_back("- 暂无新增记录");

  lines.insert(lines.end(),
               {"", "专注投入：" + std::to_string(focus_minutes) + " 分钟", "", "项目进展"});
  bool any_project = false;
  for (const json::object* project : objects_of(document, "projects")) {
    const json::value* status = core::member(*project, "status");
    // Only a status equal to this exact text counts as in progress; a project with no status is
    // skipped.
    if (status == nullptr || *status != "进行中") continue;
    any_project = true;
    // Progress is shown as stored text with a percent sign, or 0 when absent.
    lines.push_back("- " + field(*project, "name", "未命名项目") + "：" +
                    field(*project, "progress", "0") + "%");
  }
  if (!any_project) lines.push_back("- 暂无进行中的项目");

  lines.insert(lines.end(), {"", "明日计划"});
  constexpr std::size_t kPlanLines = 6;
  for (std::size_t i = 0; i < pending.size() && i < kPlanLines; ++i) {
    lines.push_back(std::to_string(i + 1) + ". " + pending[i]);
  }
  if (pending.empty()) lines.push_back("1. 暂无待推进事项");

  std::string report;
  // Lines are joined with single newlines and no trailing one; the empty lines become the blank
  // lines between sections.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) report += '\n';
    report += lines[i];
  }
  return report;
}

}  // namespace quillmoor::notebook
