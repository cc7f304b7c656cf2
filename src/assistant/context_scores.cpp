/*
 * Scores how well one notebook item answers a question. Time stamps are read from a strict
 * local-time text form and turned into a recency bonus that falls with the log of the age in days.
 * Items with a pending deadline earn an urgency bonus, but only for questions that contain one of
 * the deadline words. RelevanceScorer prepares the question once (its terms, its trimmed whole
 * text and the deadline flag), then gives each item four points per shared term, twelve for the
 * whole question, and the bonuses item_facts reads from an object item.
 */
#include "assistant/context_scores.h"

#include <algorithm>
#include <cmath>

#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::assistant {

namespace {

// Matched as substrings of the lower-cased question, so a question saying "planning" or "risks"
// counts through "plan" and "risk".
constexpr std::string_view kDeadlineWords[] = {"今天", "今日", "明天",     "计划", "安排", "优先",
                                               "风险", "截止", "deadline", "plan", "risk"};

// `digits` decimal digits at `at`, or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t digits) {
  // A field that runs past the end counts as unreadable, so callers need no length check of their
  // own: digits_at("ab12", 2, 2) is 12, digits_at("ab1", 2, 2) is -1.
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The first key whose member is truthy wins, so an updated_at that is present but not truthy falls
// through to created_at, then time.
const json::value* first_truthy(const json::object& item,
                                std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const json::value* value = core::member(item, key);
    if (core::truthy(value)) return value;
  }
  return nullptr;
}

}  // namespace

std::optional<core::CivilTime> read_time_stamp(const json::value* value) {
  if (value == nullptr) return std::nullopt;
  // A non-string value is checked as its text form, through the same layout rules.
  std::string text = value->is_string() ? std::string(value->get_string()) : core::as_text(*value);
  // Only ASCII can be read, so a cut by bytes matches the cut by characters
  // whenever the result could be readable.
  if (text.size() > 19) text.resize(19);
  // Runs after the cut. Any 'T' other than the date-time separator becomes a blank and then fails
  // the digit checks below.
  std::replace(text.begin(), text.end(), 'T', ' ');

  core::CivilTime time;
  time.year = digits_at(text, 0, 4);
  time.month = digits_at(text, 5, 2);
  time.day = digits_at(text, 8, 2);
  // The size test comes first in the condition, so a text shorter than ten characters is refused
  // even though its fields were already tried.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
      !core::valid_civil_date(time.year, time.month, time.day)) {
    return std::nullopt;
  }
  // A bare date: no time field is set here.
  if (text.size() == 10) return time;
  // " HH", " HH:MM" or " HH:MM:SS", and nothing after.
  if (text[10] != ' ' || (text.size() != 13 && text.size() != 16 && text.size() != 19)) {
    return std::nullopt;
  }
  int* fields[] = {&time.hour, &time.minute, &time.second};
  const int limits[] = {23, 59, 59};
  // k walks hour, minute and second at offsets 11, 14 and 17; for a 16-character text the loop
  // stops after the minute and leaves second as it was. Each field after the first needs a ':'
  // just before it, and each is held to its limit, so 24 as an hour is unreadable.
  for (std::size_t k = 0, at = 11; at < text.size(); ++k, at += 3) {
    if (k > 0 && text[at - 1] != ':') return std::nullopt;
    const int field = digits_at(text, at, 2);
    if (field < 0 || field > limits[k]) return std::nullopt;
    *fields[k] = field;
  }
  return time;
}

namespace {

std::optional<double> stamp_seconds(const json::value* value) {
  const auto stamp = read_time_stamp(value);
  if (!stamp) return std::nullopt;
  return core::civil_seconds(*stamp);
}

double recency(std::optional<double> stamp, double now_seconds) {
  // An item without a readable stamp gets no recency, the same as a very old one.
  if (!stamp) return 0.0;
  // Age in days, clamped at zero so a stamp in the future counts as now. Three days old gives 2.5
  // − log2(4) = 0.5.
  const double age = std::max(0.0, (now_seconds - *stamp) / 86400);
  return std::max(0.0, 2.5 - std::log2(age + 1));
}

}  // namespace

double timestamp_score(const json::value* value, const core::CivilTime& now) {
  return recency(stamp_seconds(value), core::civil_seconds(now));
}

bool asks_about_deadlines(std::string_view lowered_query) {
  return std::any_of(
      std::begin(kDeadlineWords), std::end(kDeadlineWords),
      [&](std::string_view word) { return lowered_query.find(word) != std::string_view::npos; });
}

namespace {

double urgency(const ItemFacts& facts, double now_seconds) {
  // Only an object not marked done, with a readable deadline or reminder, can be urgent.
  if (!facts.object || facts.done || !facts.due_seconds) return 0.0;
  // Days left, possibly fractional: overdue gives 6, within a day 5, within a week 3, within
  // thirty days 1. Due in 2.5 days passes the one-day step and gives 3.
  const double remaining = (*facts.due_seconds - now_seconds) / 86400;
  if (remaining < 0) return 6.0;
  if (remaining <= 1) return 5.0;
  if (remaining <= 7) return 3.0;
  if (remaining <= 30) return 1.0;
  return 0.0;
}

}  // namespace

double deadline_score(std::string_view query, const json::value& item, const core::CivilTime& now) {
  // Lowers the question on every call; RelevanceScorer does this once per question.
  std::string lowered(query);
  lower_in_place(lowered);
  if (!asks_about_deadlines(lowered)) return 0.0;
  return urgency(item_facts(item), core::civil_seconds(now));
}

ItemFacts item_facts(const json::value& item) {
  ItemFacts facts;
  // A non-object keeps every fact at its default, so the scorer gives it only text points.
  if (!item.is_object()) return facts;
  const json::object& rec = item.get_object();
  facts.object = true;
  facts.stamp_seconds = stamp_seconds(first_truthy(rec, {"updated_at", "created_at", "time"}));
  facts.pinned = core::truthy_member(rec, "pinned");
  // Open and done are read separately: a project whose status matches counts as open even when
  // done is set.
  facts.open =
      core::member_is_flag(rec, "done", false) || core::member_is_text(rec, "status", "进行中");
  facts.done = core::member_is_flag(rec, "done", true);
  facts.due_seconds = stamp_seconds(first_truthy(rec, {"deadline", "remind_at"}));
  return facts;
}

RelevanceScorer::RelevanceScorer(std::string_view query, const core::CivilTime& now)
    : terms_(query), now_seconds_(core::civil_seconds(now)) {
  // Trimmed for the whole-question match only; the term walk uses the untrimmed question, where
  // blanks add no terms.
  whole_ = core::trimmed(query);
  lower_in_place(whole_);
  // The searcher keeps iterators into whole_, so whole_ must not change after this point.
  if (!whole_.empty()) searcher_.emplace(whole_.cbegin(), whole_.cend());
  std::string lowered(query);
  lower_in_place(lowered);
  urgent_ = asks_about_deadlines(lowered);
}

double RelevanceScorer::score(const json::value& item) const {
  // Objects and arrays are scored as their spaced JSON text, keys included, so a question word
  // that is a key name matches every item carrying that key. text_ is reused across calls for its
  // memory, so calls on one scorer must not overlap.
  if (item.is_object() || item.is_array()) {
    text_ = core::to_json_spaced(item);
  } else {
    text_ = core::as_text(item);
  }
  lower_in_place(text_);

  const bool has_whole =
      searcher_ && std::search(text_.cbegin(), text_.cend(), *searcher_) != text_.cend();
  return score(terms_.count_shared(text_), has_whole, item_facts(item));
}

double RelevanceScorer::score(std::size_t shared_terms, bool has_whole,
                              const ItemFacts& facts) const {
  // Two shared terms on a pinned, open object updated a day ago, with no whole match and no
  // deadline question: 8 + 1.5 + 2 + 1 = 12.5.
  double total = 4.0 * static_cast<double>(shared_terms);
  if (has_whole) total += 12.0;
  // Non-objects stop here: only text counts for them.
  if (!facts.object) return total;
  total += recency(facts.stamp_seconds, now_seconds_);
  if (facts.pinned) total += 2.0;
  if (facts.open) total += 1.0;
  if (urgent_) total += urgency(facts, now_seconds_);
  return total;
}

double relevance_score(std::string_view query, const json::value& item,
                       const core::CivilTime& now) {
  // Prepares the question on every call; one RelevanceScorer serves many items without doing that
  // again.
  return RelevanceScorer(query, now).score(item);
}

double relevance_score(std::string_view query, const json::value& item) {
  // Reads the local clock, so the recency and urgency parts change as time passes.
  return relevance_score(query, item, core::local_civil_now());
}

}  // namespace quillmoor::assistant
