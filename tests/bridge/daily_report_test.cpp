#include <gtest/gtest.h>

#include "bridge/dispatch.h"
#include "bridge_fixture.h"
#include "core/time_stamp.h"

namespace quillmoor::bridge {
namespace {

class DailyReportTest : public BridgeTest {
 protected:
  std::string report_for(const json::object& document) {
    auto api = start_with(document);
    return std::string(dispatch(*api, "generate_daily_report", {}).as_string());
  }
};

TEST_F(DailyReportTest, AnEmptyNotebookGivesEveryPlaceholder) {
  // The heading date is the first ten characters of now_text.
  std::string today = core::now_text().substr(0, 10);
  EXPECT_EQ(report_for({}),
            "AI 日报｜" + today +
                "\n\n今日完成\n- 暂无已勾选完成项\n\n工作记录\n- 暂无新增记录\n\n"
                "专注投入：0 分钟\n\n项目进展\n- 暂无进行中的项目\n\n明日计划\n1. 暂无待推进事项");
}

TEST_F(DailyReportTest, ListsTodaysWorkAndTheFirstSixPendingTodos) {
  std::string today = core::now_text().substr(0, 10);
  std::string now = today + " 09:00:00";
  // A fixed past timestamp that stands for any day other than today.
  const char* yesterday = "2000-01-01 09:00:00";

  json::array todos = {
      json::object{{"text", "旧的完成"}, {"done", true}, {"done_at", yesterday}},
      json::object{{"text", "今天完成"}, {"done", true}, {"done_at", now}},
  };
  for (int i = 1; i <= 7; ++i) {
    todos.push_back(json::object{{"text", "待办" + std::to_string(i)}, {"created_at", yesterday}});
  }
  json::array records;
  records.push_back(json::object{{"content", "昨天的记录"}, {"created_at", yesterday}});
  for (int i = 1; i <= 10; ++i) {
    records.push_back(json::object{
        {"content", "记录" + std::to_string(i)}, {"category", "会议"}, {"created_at", now}});
  }
  // Only today's sessions with usable minutes are added: 25 plus the numeric string "15" gives 40.
  // Negative, missing and non-numeric minutes add nothing, and the earlier day's 60 is left out.
  json::array sessions = {
      json::object{{"started_at", now}, {"minutes", 25}},
      json::object{{"started_at", now}, {"minutes", "15"}},
      json::object{{"started_at", now}, {"minutes", -40}},
      json::object{{"started_at", now}},
      json::object{{"started_at", now}, {"minutes", "很久"}},
      json::object{{"started_at", yesterday}, {"minutes", 60}},
  };
  // Progress comes from the progress field, or else from finished tasks: 1 of 2 gives 50%. The
  // project that is not in progress is left out.
  json::array projects = {
      json::object{{"name", "官网改版"}, {"status", "进行中"}, {"progress", 40}},
      json::object{{"name", "年会"}, {"status", "规划中"}},
      json::object{{"name", "报销"},
                   {"status", "进行中"},
                   {"tasks", json::array{json::object{{"title", "a"}, {"done", true}},
                                         json::object{{"title", "b"}}}}},
  };
  std::string report = report_for(json::object{{"todos", todos},
                                               {"work_records", records},
                                               {"focus_sessions", sessions},
                                               {"projects", projects}});
  EXPECT_EQ(report, "AI 日报｜" + today +
                        "\n\n今日完成\n- 今天完成\n\n工作记录\n"
                        "- [会议] 记录3\n- [会议] 记录4\n- [会议] 记录5\n- [会议] 记录6\n"
                        "- [会议] 记录7\n- [会议] 记录8\n- [会议] 记录9\n- [会议] 记录10\n\n"
                        "专注投入：40 分钟\n\n项目进展\n- 官网改版：40%\n- 报销：50%\n\n"
                        "明日计划\n1. 待办1\n2. 待办2\n3. 待办3\n4. 待办4\n5. 待办5\n6. 待办6");
}

TEST_F(DailyReportTest, FocusSessionsCountByTheirRecordedStart) {
  auto api = start_with({});
  // The session is recorded as starting now, so its 20 minutes count toward today.
  dispatch(*api, "complete_focus_session", {json::value(20), json::value("写代码")});
  std::string report(dispatch(*api, "generate_daily_report", {}).as_string());
  EXPECT_NE(report.find("\n专注投入：20 分钟\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace quillmoor::bridge
