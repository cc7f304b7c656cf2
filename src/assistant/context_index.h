// What the assistant's retrieval knows of every notebook item, kept between
// questions: each item's text as the scorer reads it, its facts, and which
// items hold each search term. A refresh reads again only the items whose
// content changed. A question then reads the term lists of its own terms and a
// few numbers per item, where a build over the whole notebook writes and
// searches every item's text. The context is the one build_agent_context gives
// for the same notebook and question.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assistant/context_scores.h"
#include "core/civil_time.h"
#include "core/json.h"

namespace quillmoor::assistant {

class ContextIndex {
 public:
  ContextIndex();

  // Brings the index in step with `document`. Every item is fingerprinted;
  // only items not seen before are read again.
  void refresh(const json::object& document);

  // Reads up to `count` items not yet held, from place `next` on (the document's
  // items counted kind after kind), and answers the place after the last one read;
  // nothing once every item was looked at. A first reading of a large notebook is
  // so spread over short holds of it; a refresh then finds most items read, and
  // reads what changed in between.
  std::optional<std::size_t> read_ahead(const json::object& document, std::size_t next,
                                        std::size_t count);

  // build_agent_context(document, agent_config, query, now), for the document
  // of the last refresh (one whose arrays no longer match is refreshed first).
  std::string context(const json::object& document, const json::object& agent_config,
                      std::string_view query, const core::CivilTime& now);

  // Distinct item contents held.
  std::size_t size() const { return live_; }

 private:
  struct Fingerprint {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    bool operator==(const Fingerprint&) const = default;
  };
  struct FingerprintHash {
    std::size_t operator()(const Fingerprint& f) const { return f.a; }
  };
  struct RunHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view run) const {
      return std::hash<std::string_view>{}(run);
    }
  };
  // One distinct item content; shared by every position that holds it.
  struct Entry {
    std::string text;  // the item's JSON form, lower-cased
    ItemFacts facts;
    Fingerprint fingerprint;
    std::uint32_t seen = 0;  // the refresh that last found it
    bool alive = true;
  };
  // One kind's array as the last refresh found it.
  struct Layout {
    std::vector<Fingerprint> fingerprints;
    std::vector<std::uint32_t> entries;
  };
  // Term ids of ideograph pairs: open addressing over the two ideographs' offsets.
  class PairIds {
   public:
    std::optional<std::uint32_t> find(std::uint32_t key) const;
    std::uint32_t& operator[](std::uint32_t key);  // a new key holds kNoId
    // Keeps the pairs whose id `keep` accepts.
    template <class Keep>
    void retain(Keep&& keep);

    static constexpr std::uint32_t kNoId = UINT32_MAX;

   private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::size_t place_of(std::uint32_t key) const;
    void grow();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slots_;
    std::size_t size_ = 0;
  };

  static Fingerprint fingerprint(const json::value& item);
  // The entry for an item with this fingerprint, read now when it is new.
  std::uint32_t entry_for(const Fingerprint& fingerprint, const json::value& item);
  std::uint32_t add_entry(const Fingerprint& fingerprint, const json::value& item);
  // The id of a term, made when `create` is set; nothing for an unknown one.
  std::optional<std::uint32_t> term_id(TermKind kind, std::string_view bytes, bool create);
  std::uint32_t new_term_id();
  bool matches(const json::object& document) const;
  // Per entry: whether `whole` is in its text.
  void find_whole(const std::string& whole);
  // Drops the entries no item holds any more, renumbering the rest.
  void compact();
  // After many entries were added: the term lists grew by doubling; gives back
  // their spare room.
  void trim_postings();

  std::vector<Entry> entries_;
  std::size_t live_ = 0;
  std::unordered_map<Fingerprint, std::uint32_t, FingerprintHash> by_content_;
  // Term ids: an ideograph's is fixed by its code point; pairs and runs get theirs
  // as they are first met.
  PairIds pair_ids_;
  std::unordered_map<std::string, std::uint32_t, RunHash, std::equal_to<>> run_ids_;
  std::vector<std::uint32_t> free_ids_;
  // Per term id: the entries whose text holds the term, in rising order.
  std::vector<std::vector<std::uint32_t>> postings_;
  // Per term id: the last entry that met it, so an entry lists a term once.
  std::vector<std::uint32_t> last_holder_;
  std::array<Layout, 5> layouts_;
  std::uint32_t refreshes_ = 0;
  std::size_t added_since_trim_ = 0;
  // The overview of the document for one day.
  std::optional<std::int64_t> overview_day_;
  json::object overview_;
  // Per question, per entry.
  std::vector<std::uint32_t> shared_;
  std::vector<char> has_whole_;
};

}  // namespace quillmoor::assistant
