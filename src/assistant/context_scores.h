// How well one notebook item answers a question: shared terms, the whole
// question found in the item, how recent the item is, pinning, open work and,
// for questions about plans and deadlines, how soon the item falls due.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/context_terms.h"
#include "core/civil_time.h"
#include "core/json.h"

namespace quillmoor::assistant {

// A stored time stamp read as a local wall-clock time: "T" counts as a blank,
// only the first 19 characters count, and the date may stand alone or carry
// hours, hours and minutes, or hours, minutes and seconds. Anything else,
// a zone or offset included, is unreadable.
std::optional<core::CivilTime> read_time_stamp(const json::value* value);

// Recency of a stamp: 2.5 for now, 1.5 a day ago, 0 from about 4.66 days on.
double timestamp_score(const json::value* value, const core::CivilTime& now);
// Urgency of an open item's deadline (or reminder) for questions about plans.
double deadline_score(std::string_view query, const json::value& item, const core::CivilTime& now);

// Whether a question asks about plans, days or deadlines.
bool asks_about_deadlines(std::string_view lowered_query);

// What counts of an item besides its text, read once from the item.
struct ItemFacts {
  bool object = false;                  // only an object has the facts below
  std::optional<double> stamp_seconds;  // updated_at, created_at or time
  bool pinned = false;
  bool open = false;  // not done, or a project in progress
  bool done = false;
  std::optional<double> due_seconds;  // deadline, or else the reminder
};
ItemFacts item_facts(const json::value& item);

// Scores many items against one question; prepared once per question.
class RelevanceScorer {
 public:
  RelevanceScorer(std::string_view query, const core::CivilTime& now);
  double score(const json::value& item) const;
  // The same score from its parts: how many question terms the item's text
  // shares, whether the whole question is in it, and the item's facts.
  double score(std::size_t shared_terms, bool has_whole, const ItemFacts& facts) const;
  // The question as an item's lower-cased text must contain it whole; empty
  // when it gives no bonus.
  const std::string& whole() const { return whole_; }

 private:
  QueryTerms terms_;
  std::string whole_;  // the question trimmed and lower-cased; empty gives no bonus
  std::optional<std::boyer_moore_horspool_searcher<std::string::const_iterator>> searcher_;
  bool urgent_ = false;
  double now_seconds_ = 0;
  mutable std::string text_;  // the item text, kept to reuse its memory
};

double relevance_score(std::string_view query, const json::value& item, const core::CivilTime& now);
double relevance_score(std::string_view query, const json::value& item);

}  // namespace quillmoor::assistant
