// Search terms of a text: runs of ASCII word characters, single ideographs and
// neighbouring ideograph pairs. Retrieval is lexical, and these terms are what
// a question and a notebook item have to share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"

namespace quillmoor::assistant {

// The terms of a value taken as text (missing or null give no terms), lower-cased.
std::set<std::string> terms(const json::value* value);
std::set<std::string> terms_of_text(std::string_view text);

// What a term is made of: a run of word characters, one ideograph, or two
// ideographs that follow each other.
enum class TermKind { run, single, pair };
// Calls `term` for every term of `lowered` (a text already lower-cased) in text
// order, as often as it comes. A run or an ideograph is a view into `lowered`;
// a pair is the two ideographs alone, valid only during the call.
void for_each_term(std::string_view lowered,
                   const std::function<void(TermKind kind, std::string_view bytes)>& term);

// Unicode lower-casing done in place: ASCII by hand, the rest through ICU only
// when some character of the text changes when lower-cased.
void lower_in_place(std::string& text);

// The terms of one question, ready to be met by many item texts.
class QueryTerms {
 public:
  explicit QueryTerms(std::string_view query);

  std::size_t size() const { return count_; }
  // The number of distinct question terms that are terms of `lowered`, a text
  // already lower-cased.
  std::size_t count_shared(std::string_view lowered) const;

 private:
  static constexpr char32_t kFirst = 0x4E00;
  static constexpr char32_t kLast = 0x9FFF;

  std::size_t count_ = 0;
  struct RunHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view run) const {
      return std::hash<std::string_view>{}(run);
    }
  };
  std::unordered_map<std::string, std::uint32_t, RunHash, std::equal_to<>> runs_;
  std::uint64_t run_lengths_ = 0;      // bit n: some run of length n (63 stands for longer)
  std::vector<std::int32_t> singles_;  // per ideograph: term index or -1
  // Per ideograph of the question: the ideographs that follow it in a
  // question pair, with the pair's term index.
  std::unordered_map<char32_t, std::vector<std::pair<char32_t, std::uint32_t>>> pair_lists_;
  std::vector<const std::vector<std::pair<char32_t, std::uint32_t>>*> pairs_by_first_;
  // Which terms an item has met: stamped with the item's round, so nothing is cleared.
  mutable std::vector<std::uint32_t> seen_;
  mutable std::uint32_t round_ = 0;
};

}  // namespace quillmoor::assistant
