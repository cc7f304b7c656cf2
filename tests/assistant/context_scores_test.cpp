/*
 * Checks the helpers that score notebook items for the assistant's context: how a time stamp is
 * read, how recency and deadline urgency score against a fixed now, and how relevance adds term
 * overlap, a whole-question match, time and state bonuses. Every test is a table of stored values
 * and expected results, and all scoring is measured from kNow, so each expected score is an exact
 * number.
 */
#include "assistant/context_scores.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quillmoor::assistant {
namespace {

using testing::js;

// Fixed at noon so ages come out as whole or half days and the expected scores below stay exact.
const core::CivilTime kNow{2026, 7, 31, 12, 0, 0, 0};

// Writes a parsed stamp back in one canonical form with seconds, so each case can compare plain
// text, and gives nullopt when reading fails.
std::optional<std::string> read_text(const json::value& value) {
  const auto time = read_time_stamp(&value);
  if (!time) return std::nullopt;
  return core::civil_text(*time);
}

// Accepted forms are a zero-padded date, optionally followed by a space or T and an hour, minutes
// or seconds. Missing parts read as zero, and text after a full seconds field is ignored. Shorter
// stamps must end cleanly, so a zone marker after the minutes, a trailing space or a half-written
// minute fails, as do impossible values and numbers.
TEST(ContextScores, ReadsTimeStampsOfDateAndOptionalTime) {
  const struct {
    json::value stored;
    std::optional<std::string> read;
  } cases[] = {
      {"2026-07-31T09:00", "2026-07-31 09:00:00"},
      {"2026-07-31", "2026-07-31 00:00:00"},
      {"2026-07-31 09", "2026-07-31 09:00:00"},
      {"2026-07-31 09:00:05", "2026-07-31 09:00:05"},
      {"2026-07-31 09:00:05.250", "2026-07-31 09:00:05"},  // past the 19th character
      {"2026-07-31T09:00:05+08:00", "2026-07-31 09:00:05"},
      {"2024-02-29 23:59:59", "2024-02-29 23:59:59"},
      {"tomorrow", std::nullopt},
      {"2026-07-31 09:00+08", std::nullopt},
      {"2026-07-31 09:00Z", std::nullopt},
      {"2026-07-31 ", std::nullopt},
      {"2026-07-31 09:0", std::nullopt},
      {"2026-07-31 24:00", std::nullopt},
      {"2026-02-29", std::nullopt},
      {"2026-7-31", std::nullopt},
      {"20260731", std::nullopt},
      {"２０２６-07-31", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
      {20260731, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_text(c.stored), c.read) << core::to_json_compact(c.stored);
  }
  // A missing member reads as no time at all.
  EXPECT_FALSE(read_time_stamp(nullptr));
}

// The cases fit 2.5 minus log2 of one plus the age in days, floored at zero. One day gives 2.5 - 1
// = 1.5, three days give 0.5, and five days would be below zero. A stamp in the future scores as
// if made now.
TEST(ContextScores, RecencyFallsWithTheLogarithmOfAge) {
  const struct {
    json::value stamp;
    double score;
  } cases[] = {
      {"2026-07-31 12:00:00", 2.5}, {"2026-07-30 12:00:00", 1.5}, {"2026-07-28 12:00:00", 0.5},
      {"2026-07-26 12:00:00", 0.0}, {"2026-09-01", 2.5},          {"yesterday", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(timestamp_score(&c.stamp, kNow), c.score) << c.stamp;
  }
  EXPECT_DOUBLE_EQ(timestamp_score(nullptr, kNow), 0.0);
  // Half a day old: 2.5 - log2(1.5).
  const json::value half_day = "2026-07-31 00:00:00";
  EXPECT_NEAR(timestamp_score(&half_day, kNow), 1.915037, 1e-6);
}

// Only questions naming a plan or deadline score, matched case-insensitively and inside longer
// words such as planet. Overdue items score 6, within a day 5, within a week 3, ten days out 1,
// two months out 0. A non-empty deadline is used before remind_at, and only a done of true removes
// an item.
TEST(ContextScores, DeadlineUrgencyForPlanningQuestions) {
  const struct {
    const char* query;
    const char* item;
    double score;
  } cases[] = {
      {"明天的计划", R"({"remind_at": "2026-07-30 12:00"})", 6.0},
      {"明天的计划", R"({"remind_at": "2026-07-31 11:59:59", "done": false})", 6.0},
      {"明天的计划", R"({"remind_at": "2026-08-01 00:00"})", 5.0},
      {"明天的计划", R"({"remind_at": "2026-08-01 12:00"})", 5.0},
      {"明天的计划", R"({"remind_at": "2026-08-01 12:00:01"})", 3.0},
      {"明天的计划", R"({"remind_at": "2026-08-07 12:00"})", 3.0},
      {"明天的计划", R"({"remind_at": "2026-08-10"})", 1.0},
      {"明天的计划", R"({"remind_at": "2026-09-30"})", 0.0},
      {"明天的计划", R"({"remind_at": "2026-07-01", "done": true})", 0.0},
      {"明天的计划", R"({"remind_at": "2026-07-01", "done": 1})", 6.0},  // only true itself
      {"明天的计划", R"({"deadline": "2026-08-10", "remind_at": "2026-07-01"})", 1.0},
      {"明天的计划", R"({"deadline": "", "remind_at": "2026-07-01"})", 6.0},
      {"明天的计划", R"({"remind_at": "soon"})", 0.0},
      {"明天的计划", R"({})", 0.0},
      {"what about the planet", R"({"remind_at": "2026-07-01"})", 6.0},
      {"DEADLINE", R"({"remind_at": "2026-07-01"})", 6.0},
      {"周报写了吗", R"({"remind_at": "2026-07-01"})", 0.0},
      {"", R"({"remind_at": "2026-07-01"})", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(deadline_score(c.query, js(c.item), kNow), c.score)
        << c.query << " " << c.item;
  }
}

// Each shared term adds 4, the whole question found in the item adds 12, and recency, pinned, open
// and deadline scores are added on top. The question is trimmed and lower-cased like the item.
// Among time members an empty one is skipped and the first that reads is used, as the one-day-old
// created_at scoring 1.5 shows.
TEST(ContextScores, RelevanceAddsEveryPart) {
  const struct {
    const char* query;
    const char* item;
    double score;
  } cases[] = {
      // 周, 报 and 周报 shared (12), the whole question inside (12), made now
      // (2.5), pinned (2), open (1).
      {"周报", R"({"title": "写周报", "done": false, "pinned": true,
                 "created_at": "2026-07-31 12:00:00"})",
       29.5},
      // Key names and literals are part of the item's text.
      {"pending", R"({"status": "pending"})", 16.0},
      {"  PENDING ", R"({"Status": "Pending"})", 16.0},
      {"done pending", R"({"done": 0})", 4.0},              // done, and not exactly false
      {"", R"({"status": "进行中", "done": false})", 1.0},  // one bonus at most
      {"", R"({"updated_at": "", "created_at": "2026-07-30 12:00", "time": "2026-07-31"})", 1.5},
      {"", R"({"time": "2026-07-31 12:00"})", 2.5},
      {"", R"({"pinned": "yes", "done": null})", 2.0},
      {"明天的计划", R"({"text": "计划", "remind_at": "2026-07-01"})",
       4.0 * 3 + 6.0},  // 计, 划, 计划 shared
      {"utf-8", R"(["UTF-8"])", 16.0},
      {"会议", R"("会议纪要")", 4.0 * 3 + 12.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(relevance_score(c.query, js(c.item), kNow), c.score)
        << c.query << " " << c.item;
  }
}

// A lone letter is no term, so only title is shared (4) and the whole question adds 12.
TEST(ContextScores, WholeQuestionMustAppearInTheItemText) {
  // The item text is the JSON form with ", " and ": ", so a question written
  // that way is found across key and value.
  const json::value item = js(R"({"title": "A", "note": "line1\nline2"})");
  EXPECT_DOUBLE_EQ(relevance_score("\"title\": \"a\"", item, kNow), 4.0 + 12.0);
  // An escaped line break is a backslash and an n: line1 and nline2 are terms.
  EXPECT_DOUBLE_EQ(relevance_score("line1\\nline2", item, kNow), 8.0 + 12.0);
  // A real line break splits the question into line1 and line2, but the item text holds line1 and
  // nline2, so only 4 is scored.
  EXPECT_DOUBLE_EQ(relevance_score("line1\nline2", item, kNow), 4.0);
}

}  // namespace
}  // namespace quillmoor::assistant
