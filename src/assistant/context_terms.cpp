/*
 * Breaks lower-cased UTF-8 text into the lexical terms retrieval compares: runs of two or more
 * ASCII word characters, each ideograph of the block U+4E00 to U+9FFF, and each pair of an
 * ideograph with the ideograph met before it. A single byte walk, walk_terms, feeds three
 * callbacks. for_each_term and terms_of_text turn its reports into term bytes. QueryTerms numbers
 * a question's distinct terms once, then counts how many of them each item text holds, using
 * lookup tables and round stamps instead of building sets. Text must first go through
 * lower_in_place for terms to match.
 */
#include "assistant/context_terms.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::assistant {

namespace {

// The CJK Unified Ideographs block; QueryTerms keys its per-ideograph table on the same range.
constexpr char32_t kFirstIdeograph = 0x4E00;
constexpr char32_t kLastIdeograph = 0x9FFF;

// Word characters of runs: ASCII letters, digits and _ + # . -, so "c++", "c#" and "v1.2" each
// stay one run. Only bytes below 0x80 ever index this table.
constexpr std::array<bool, 128> make_run_chars() {
  std::array<bool, 128> table{};
  for (char c = 'a'; c <= 'z'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c = 'A'; c <= 'Z'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c : {'_', '+', '#', '.', '-'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 128> kRunChars = make_run_chars();

bool is_ideograph(UChar32 c) {
  return c >= static_cast<UChar32>(kFirstIdeograph) && c <= static_cast<UChar32>(kLastIdeograph);
}

// Walks a lower-cased text once and reports every run of two or more word
// characters, every ideograph and every ideograph pair, as byte ranges.
template <class OnRun, class OnSingle, class OnPair>
void walk_terms(std::string_view text, OnRun&& on_run, OnSingle&& on_single, OnPair&& on_pair) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t run_start = 0;
  std::size_t run_length = 0;
  // Set only by ideographs and never reset, so a pair links an ideograph with the last one before
  // it even across blanks, letters or other scripts: "X, Y" with X and Y ideographs gives the pair
  // XY.
  UChar32 previous = -1;
  auto end_run = [&](std::size_t at) {
    // A one-character run such as "x" is dropped; the run ends right before byte `at`.
    if (run_length >= 2) on_run(text.substr(run_start, at - run_start));
    run_length = 0;
  };
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t byte = s[i];
    if (byte < 0x80) {
      if (kRunChars[byte]) {
        if (run_length++ == 0) run_start = i;
      } else {
        end_run(i);
      }
      ++i;
      continue;
    }
    // Any non-ASCII character ends a run, so accented letters split runs rather than join them.
    end_run(i);
    const std::size_t at = i;
    UChar32 c;
    // U8_NEXT steps over one whole sequence, or past malformed bytes with c negative, which
    // is_ideograph rejects.
    U8_NEXT(s, i, n, c);
    if (!is_ideograph(c)) continue;
    on_single(c, text.substr(at, i - at));
    // The pair is reported after its second ideograph's single; QueryTerms numbers terms in this
    // order.
    if (previous >= 0) on_pair(previous, c);
    previous = c;
  }
  // A run that reaches the end of the text is reported here.
  end_run(n);
}

}  // namespace

void lower_in_place(std::string& text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t byte = s[i];
    if (byte < 0x80) {
      // ASCII is lowered byte by byte in place.
      if (byte >= 'A' && byte <= 'Z') text[i] = static_cast<char>(byte + ('a' - 'A'));
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // Ideographs have no case, so the property lookup is skipped for them.
    if (is_ideograph(c)) continue;
    // On the first character that lowering would change, or a malformed sequence, the whole text
    // goes to unicode_lower and the lowered ASCII prefix is simply redone. Text without such a
    // character is never copied.
    if (c < 0 || u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
      text = core::unicode_lower(text);
      return;
    }
  }
}

void for_each_term(std::string_view lowered,
                   const std::function<void(TermKind kind, std::string_view bytes)>& term) {
  walk_terms(
      lowered, [&](std::string_view run) { term(TermKind::run, run); },
      [&](UChar32, std::string_view single) { term(TermKind::single, single); },
      [&](UChar32 a, UChar32 b) {
        // The pair is the two ideographs alone, whatever lay between them.
        char bytes[8];
        // Two ideographs of this block take three UTF-8 bytes each, so six of the eight bytes are
        // used. The view points into this local buffer and is gone after the call.
        std::size_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, a);
        U8_APPEND_UNSAFE(bytes, length, b);
        term(TermKind::pair, std::string_view(bytes, length));
      });
}

std::set<std::string> terms_of_text(std::string_view text) {
  std::string lowered(text);
  lower_in_place(lowered);
  std::set<std::string> terms;
  // The set copies each term, pairs included, and keeps one of each.
  for_each_term(lowered, [&](TermKind, std::string_view bytes) { terms.emplace(bytes); });
  return terms;
}

std::set<std::string> terms(const json::value* value) {
  if (value == nullptr) return {};
  return terms_of_text(core::as_text(*value));
}

// singles_ has one slot per ideograph of the block; -1 means the ideograph is not in the question.
QueryTerms::QueryTerms(std::string_view query) : singles_(kLast - kFirst + 1, -1) {
  std::string lowered(query);
  lower_in_place(lowered);
  // Indices follow first appearance: a question "api X Y" (X, Y ideographs) gives api 0, X 1, Y 2
  // and the pair XY 3.
  auto next_index = [&] { return static_cast<std::uint32_t>(count_++); };
  walk_terms(
      lowered,
      [&](std::string_view run) {
        if (runs_.try_emplace(std::string(run), static_cast<std::uint32_t>(count_)).second) {
          next_index();
          // Records the run's byte length, capped at 63, so count_shared can skip lookups for
          // lengths no question run has.
          run_lengths_ |= std::uint64_t{1} << std::min<std::size_t>(run.size(), 63);
        }
      },
      [&](UChar32 c, std::string_view) {
        auto& slot = singles_[static_cast<std::size_t>(c) - kFirst];
        // A repeated ideograph keeps its first index.
        if (slot < 0) slot = static_cast<std::int32_t>(next_index());
      },
      [&](UChar32 a, UChar32 b) {
        auto& list = pair_lists_[static_cast<char32_t>(a)];
        // Each second ideograph is listed once per first one.
        const bool known = std::any_of(list.begin(), list.end(), [&](const auto& entry) {
          return entry.first == char32_t(b);
        });
        if (!known) list.emplace_back(static_cast<char32_t>(b), next_index());
      });
  // Stamp 0 means unseen: round_ starts at 0 and is raised before each use.
  seen_.assign(count_, 0);
  // Indexed by the first ideograph's term index, which every pair's first half has.
  pairs_by_first_.assign(count_, nullptr);
  for (const auto& [first, list] : pair_lists_) {
    // The first half was reported as a single before its pair, so its index is already set. These
    // pointers stay valid because pair_lists_ is not changed after this loop, and unordered_map
    // keeps element addresses across rehashing.
    pairs_by_first_[static_cast<std::size_t>(singles_[first - kFirst])] = &list;
  }
}

std::size_t QueryTerms::count_shared(std::string_view lowered) const {
  // An empty question matches nothing, and the text is not walked.
  if (count_ == 0) return 0;
  // Each call takes a new round, so stamps from the previous item read as unseen without clearing
  // seen_. Only after 2^32 − 1 calls is the vector refilled.
  if (++round_ == 0) {  // the stamps wrapped: start them again
    std::fill(seen_.begin(), seen_.end(), 0);
    round_ = 1;
  }
  std::size_t shared = 0;
  auto meet = [&](std::uint32_t index) {
    if (seen_[index] != round_) {
      seen_[index] = round_;
      ++shared;
    }
  };
  walk_terms(
      lowered,
      [&](std::string_view run) {
        if (runs_.empty()) return;
        // Runs of 63 bytes or more share bit 63, so all of them go on to the lookup.
        if ((run_lengths_ & (std::uint64_t{1} << std::min<std::size_t>(run.size(), 63))) == 0) {
          return;
        }
        // The transparent hash lets find take the view directly, with no string built.
        if (auto it = runs_.find(run); it != runs_.end()) meet(it->second);
      },
      [&](UChar32 c, std::string_view) {
        const std::int32_t index = singles_[static_cast<std::size_t>(c) - kFirst];
        if (index >= 0) meet(static_cast<std::uint32_t>(index));
      },
      [&](UChar32 a, UChar32 b) {
        // Both halves of a question pair are question terms themselves.
        const std::int32_t first = singles_[static_cast<std::size_t>(a) - kFirst];
        // Checking both halves against singles_ first stops most item pairs before the list
        // lookup.
        if (first < 0 || singles_[static_cast<std::size_t>(b) - kFirst] < 0) return;
        const auto* list = pairs_by_first_[static_cast<std::size_t>(first)];
        if (list == nullptr) return;
        for (const auto& [second, index] : *list) {
          // meet counts each question term once per item, so repeats add nothing: question terms
          // {api, X} against the text "api api X" give 2.
          if (second == static_cast<char32_t>(b)) meet(index);
        }
      });
  return shared;
}

}  // namespace quillmoor::assistant
