#include "notebook/daily_report.h"

#include <gtest/gtest.h>

namespace quillmoor::notebook {
namespace {

json::object js(const char* text) { return core::parse_json(text)->as_object(); }

// Only what belongs to the given day counts; the day before and after do not.
TEST(DailyReport, CountsOnlyTheGivenDay) {
  const json::object document = js(R"({
    "todos": [
      {"text": "昨天完成", "done": true, "done_at": "2026-08-01 23:59:59"},
      {"text": "今天完成", "done": true, "done_at": "2026-08-02 00:00:00"},
      {"text": "待办", "done": false}],
    "work_records": [
      {"content": "昨天", "category": "会议", "created_at": "2026-08-01 12:00:00"},
      {"content": "今天", "category": "会议", "created_at": "2026-08-02 09:00:00"}],
    "focus_sessions": [
      {"minutes": 25, "started_at": "2026-08-02 10:00:00"},
      {"minutes": 50, "started_at": "2026-08-03 10:00:00"},
      {"minutes": -5, "started_at": "2026-08-02 11:00:00"}],
    "projects": [{"name": "甲", "status": "进行中", "progress": 40},
                 {"name": "乙", "status": "规划中", "progress": 0}]})");
  EXPECT_EQ(daily_report(document, "2026-08-02"),
            "AI 日报｜2026-08-02\n\n今日完成\n- 今天完成\n\n工作记录\n- [会议] 今天\n\n"
            "专注投入：25 分钟\n\n项目进展\n- 甲：40%\n\n明日计划\n1. 待办");
}

}  // namespace
}  // namespace quillmoor::notebook
