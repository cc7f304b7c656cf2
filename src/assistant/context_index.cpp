/*
 * Keeps the notebook indexed between questions, so each question scores items from stored data
 * instead of reading every item again. Each item is fingerprinted by its content, and each
 * distinct content gets one Entry holding its lowercased text, its facts and its terms; every term
 * has a posting list of the entry slots that hold it. refresh follows each kind's array against
 * its previous layout, reusing entries by position or by content, marks entries no item uses as
 * dead, and compacts once dead slots dominate. context counts, through the postings, how many
 * question terms each entry shares and which entries hold the whole question, scores every current
 * item from its entry, and assembles the text through the same code as a full build. matches
 * compares only array lengths, so an edit that keeps every length reaches the index only through
 * an explicit refresh.
 */
#include "assistant/context_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "assistant/context_assembly.h"
#include "assistant/context_terms.h"
#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::assistant {

namespace {

// Ideographs in this range get fixed term ids equal to their offset from the first one; pairs and
// runs get ids after them.
constexpr char32_t kFirstIdeograph = 0x4E00;
constexpr char32_t kLastIdeograph = 0x9FFF;
// The ideographs' term ids come first, one per code point.
constexpr std::uint32_t kIdeographIds = kLastIdeograph - kFirstIdeograph + 1;

// An item's content in 128 bits: every value in stored order, with its kind and
// length, mixed into two lanes in two different ways. Each step is one-to-one on
// its lane, so two different contents agree on both lanes only by a remote chance.
class Fingerprinter {
 public:
  // Each kind first writes its own tag word, so int64 5 and uint64 5 give different prints. An
  // array's length comes before its items, so [[1],2] and [[1,2]] differ.
  void value(const json::value& v) {
    switch (v.kind()) {
      case json::kind::null:
        word(1);
        break;
      case json::kind::bool_:
        word(v.get_bool() ? 2 : 3);
        break;
      case json::kind::int64:
        word(4);
        word(static_cast<std::uint64_t>(v.get_int64()));
        break;
      case json::kind::uint64:
        word(5);
        word(v.get_uint64());
        break;
      case json::kind::double_:
        word(6);
        word(std::bit_cast<std::uint64_t>(v.get_double()));
        break;
      case json::kind::string:
        word(7);
        bytes(v.get_string());
        break;
      case json::kind::array:
        word(8);
        word(v.get_array().size());
        for (const json::value& each : v.get_array()) value(each);
        break;
      case json::kind::object:
        word(9);
        word(v.get_object().size());
        // Members are hashed in stored order, so the same members in another order give another
        // print and a new entry.
        for (const auto& member : v.get_object()) {
          bytes(member.key());
          value(member.value());
        }
        break;
    }
  }

  std::pair<std::uint64_t, std::uint64_t> result() const { return {finish(a_), finish(b_)}; }

 private:
  static constexpr std::uint64_t kA = 0x9E3779B97F4A7C15ull;
  static constexpr std::uint64_t kB = 0xC2B2AE3D27D4EB4Full;

  // Lane a xors and then multiplies, lane b adds and then multiplies; with odd multipliers and a
  // rotation, each step is invertible on 64 bits.
  void word(std::uint64_t w) {
    a_ = std::rotl((a_ ^ w) * kA, 31);
    b_ = std::rotl((b_ + w) * kB, 27);
  }
  // The length goes first, then whole 8-byte words copied in host byte order, then the tail packed
  // little-endian into one zero-padded word. Without the length, "a" and "a\0" would pack to the
  // same word.
  void bytes(std::string_view text) {
    word(text.size());
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + at, 8);
      word(w);
    }
    if (at < text.size()) {
      std::uint64_t w = 0;
      for (std::size_t k = 0; at + k < text.size(); ++k) {
        w |= std::uint64_t{static_cast<unsigned char>(text[at + k])} << (8 * k);
      }
      word(w);
    }
  }
  // Spreads every bit of a lane across the whole result with xor-shifts and odd multiplications.
  static std::uint64_t finish(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
  }

  std::uint64_t a_ = 0x243F6A8885A308D3ull;
  std::uint64_t b_ = 0x13198A2E03707344ull;
};

// Decodes a three-byte UTF-8 sequence with no checks, so the caller must pass at least three
// bytes. For example, E4 B8 80 gives (4<<12)|(0x38<<6)|0, which is 0x4E00.
char32_t ideograph_of(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  return static_cast<char32_t>(((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
}

// Two ideographs as one number: each one's offset takes 15 bits.
std::uint32_t pair_key(std::string_view bytes) {
  // Offsets run from 0 to 0x51FF, below 2^15, so each ordered pair gets its own 30-bit key.
  const auto offset = [](std::string_view one) { return ideograph_of(one) - kFirstIdeograph; };
  return static_cast<std::uint32_t>(offset(bytes.substr(0, 3)) << 15 | offset(bytes.substr(3, 3)));
}

// Marks a term with no holder yet and, in compact, a slot that was dropped.
constexpr std::uint32_t kNone = UINT32_MAX;

bool contains(const std::string& text, const std::string& part) {
  return ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

}  // namespace

// Linear probing: the start comes from the high bits of a multiplicative hash of the key, and each
// step moves one slot on, wrapping by the mask. This needs a power-of-two size and a free slot,
// which grow and the half-full rule in operator[] keep.
std::size_t ContextIndex::PairIds::place_of(std::uint32_t key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t place = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
  while (slots_[place].first != kEmpty && slots_[place].first != key) place = (place + 1) & mask;
  return place;
}

std::optional<std::uint32_t> ContextIndex::PairIds::find(std::uint32_t key) const {
  // Checked first, since place_of needs at least one slot to mask into.
  if (slots_.empty()) return std::nullopt;
  const auto& slot = slots_[place_of(key)];
  if (slot.first == kEmpty) return std::nullopt;
  return slot.second;
}

std::uint32_t& ContextIndex::PairIds::operator[](std::uint32_t key) {
  // Grows before inserting once the table would pass half full: with 512 keys in 1024 slots, the
  // 513th key gives 2×513 = 1026 > 1024, so the table grows to 2048. A new key gets kNoId, which
  // the caller replaces.
  if (2 * (size_ + 1) > slots_.size()) grow();
  auto& slot = slots_[place_of(key)];
  if (slot.first == kEmpty) {
    slot = {key, kNoId};
    ++size_;
  }
  return slot.second;
}

void ContextIndex::PairIds::grow() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> old = std::move(slots_);
  // At least 1024 slots, otherwise double; the mask changes, so every key is placed again.
  slots_.assign(std::max<std::size_t>(1024, 2 * old.size()), {kEmpty, kNoId});
  for (const auto& slot : old) {
    if (slot.first != kEmpty) slots_[place_of(slot.first)] = slot;
  }
}

template <class Keep>
void ContextIndex::PairIds::retain(Keep&& keep) {
  // Rebuilds at the same size instead of erasing in place, because an emptied slot in the middle
  // of a probe chain would hide the keys placed after it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> old = std::move(slots_);
  slots_.assign(old.size(), {kEmpty, kNoId});
  size_ = 0;
  for (const auto& slot : old) {
    if (slot.first == kEmpty || !keep(slot.second)) continue;
    slots_[place_of(slot.first)] = slot;
    ++size_;
  }
}

ContextIndex::Fingerprint ContextIndex::fingerprint(const json::value& item) {
  Fingerprinter fingerprinter;
  fingerprinter.value(item);
  const auto [a, b] = fingerprinter.result();
  return {a, b};
}

std::uint32_t ContextIndex::new_term_id() {
  // Ids freed by compact are reused first. A new id gets an empty posting list and no holder, and
  // it always lies above the ideograph range.
  if (!free_ids_.empty()) {
    const std::uint32_t id = free_ids_.back();
    free_ids_.pop_back();
    return id;
  }
  postings_.emplace_back();
  last_holder_.push_back(kNone);
  return static_cast<std::uint32_t>(postings_.size() - 1);
}

std::optional<std::uint32_t> ContextIndex::term_id(TermKind kind, std::string_view bytes,
                                                   bool create) {
  // A single ideograph maps to its fixed id with no lookup, so `create` does not matter for it.
  // For pairs and runs, `create` false never adds an id and gives nothing for an unknown term.
  if (kind == TermKind::single) return ideograph_of(bytes) - kFirstIdeograph;
  if (kind == TermKind::pair) {
    if (!create) return pair_ids_.find(pair_key(bytes));
    std::uint32_t& id = pair_ids_[pair_key(bytes)];
    if (id == PairIds::kNoId) id = new_term_id();
    return id;
  }
  auto it = run_ids_.find(bytes);
  if (it != run_ids_.end()) return it->second;
  if (!create) return std::nullopt;
  const std::uint32_t id = new_term_id();
  run_ids_.emplace(std::string(bytes), id);
  return id;
}

// Reserves the ideograph ids up front, each with an empty posting list.
ContextIndex::ContextIndex() : postings_(kIdeographIds), last_holder_(kIdeographIds, kNone) {}

std::uint32_t ContextIndex::add_entry(const Fingerprint& fingerprint, const json::value& item) {
  Entry entry;
  // The text exactly as RelevanceScorer::score reads it.
  entry.text =
      item.is_object() || item.is_array() ? core::to_json_spaced(item) : core::as_text(item);
  lower_in_place(entry.text);
  entry.text.shrink_to_fit();
  entry.facts = item_facts(item);
  entry.fingerprint = fingerprint;
  // Stamped with the current round, so an entry added during refresh survives that refresh's
  // sweep.
  entry.seen = refreshes_;
  // The slot this entry will take once it is pushed below.
  const auto slot = static_cast<std::uint32_t>(entries_.size());
  for_each_term(entry.text, [&](TermKind kind, std::string_view bytes) {
    const std::uint32_t id = *term_id(kind, bytes, true);
    // A term the entry holds more than once is posted once: an ideograph that appears three times
    // adds this slot a single time. This works because a new slot never equals an older holder.
    if (last_holder_[id] == slot) return;
    last_holder_[id] = slot;
    postings_[id].push_back(slot);
  });
  entries_.push_back(std::move(entry));
  ++live_;
  ++added_since_trim_;
  return slot;
}

std::uint32_t ContextIndex::entry_for(const Fingerprint& fingerprint, const json::value& item) {
  // Identical contents share one entry; the placeholder 0 is overwritten at once when the key is
  // new.
  auto [it, added] = by_content_.try_emplace(fingerprint, 0);
  if (added) it->second = add_entry(fingerprint, item);
  return it->second;
}

// Walks all kinds as one run of positions starting at `next`, adds up to `count` items whose
// content has no entry, and returns the position after the last one added so a later call can go
// on from there. For example, with 3 tasks and 5 records, next 4 starts at records[1]. Reaching
// the end gives nothing and trims the postings.
std::optional<std::size_t> ContextIndex::read_ahead(const json::object& document, std::size_t next,
                                                    std::size_t count) {
  std::size_t place = 0;
  std::size_t read = 0;
  for (ItemKind kind : kItemKinds) {
    const json::array& items = items_of(document, kind);
    if (next >= place + items.size()) {
      place += items.size();
      continue;
    }
    for (std::size_t i = next - place; i < items.size(); ++i) {
      const Fingerprint print = fingerprint(items[i]);
      if (by_content_.contains(print)) continue;
      entry_for(print, items[i]);
      if (++read == count) return place + i + 1;
    }
    place += items.size();
    next = place;
  }
  trim_postings();
  return std::nullopt;
}

void ContextIndex::trim_postings() {
  // Shrinks posting capacity only once additions exceed half the live entries: with 1000 live, 501
  // additions are needed.
  if (added_since_trim_ <= live_ / 2) return;
  for (std::vector<std::uint32_t>& holders : postings_) holders.shrink_to_fit();
  added_since_trim_ = 0;
}

void ContextIndex::refresh(const json::object& document) {
  ++refreshes_;
  for (ItemKind kind : kItemKinds) {
    const json::array& items = items_of(document, kind);
    Layout& old = layouts_[static_cast<std::size_t>(kind)];
    Layout now;
    now.fingerprints.reserve(items.size());
    for (const json::value& item : items) now.fingerprints.push_back(fingerprint(item));
    now.entries.resize(items.size());
    // The arrays change by appending, taking out or changing an item, and now and
    // then by putting one in: the old array is followed alongside, and only an
    // item it does not account for is looked up by its content.
    const std::size_t n = items.size();
    const std::size_t m = old.fingerprints.size();
    std::size_t j = 0;
    // Old A B C to new A X B C: X matches neither B nor C, and the next new item equals old B, so
    // j stays on B. Old A B C to new A C: C matches old[j+1], so j skips B. Old A B C to new A B'
    // C: B' is looked up by content and j steps past B.
    for (std::size_t i = 0; i < n; ++i) {
      const Fingerprint& print = now.fingerprints[i];
      std::uint32_t entry;
      if (j < m && old.fingerprints[j] == print) {
        entry = old.entries[j++];
      } else if (j + 1 < m && old.fingerprints[j + 1] == print) {
        entry = old.entries[j + 1];  // the one before it was taken out
        j += 2;
      } else {
        entry = entry_for(print, items[i]);
        const bool put_in = i + 1 < n && j < m && now.fingerprints[i + 1] == old.fingerprints[j];
        if (!put_in) ++j;
      }
      // Every entry a current item uses is stamped in this round; the sweep below drops the rest.
      entries_[entry].seen = refreshes_;
      now.entries[i] = entry;
    }
    old = std::move(now);
  }
  // Dead entries keep their slots so layouts stay valid, and their postings keep listing them
  // until compact, which is why find_whole checks alive. Resetting the entry releases its text and
  // facts.
  for (Entry& entry : entries_) {
    if (!entry.alive || entry.seen == refreshes_) continue;
    by_content_.erase(entry.fingerprint);
    entry = Entry{};
    entry.alive = false;
    --live_;
  }
  trim_postings();
  // Compacts when dead slots outnumber both the live entries and 1024: with 3000 live, more than
  // 3000 dead are needed.
  if (entries_.size() - live_ > std::max<std::size_t>(live_, 1024)) compact();
  // The counts may have changed, so the cached overview is rebuilt on the next question.
  overview_day_.reset();
}

void ContextIndex::compact() {
  // Live entries are renumbered densely in their old order, so posting lists stay ascending. Every
  // reference (postings, by_content_, layouts) is mapped through this table, and dead slots map to
  // kNone and leave the postings.
  std::vector<std::uint32_t> renumbered(entries_.size(), kNone);
  std::vector<Entry> kept;
  kept.reserve(live_);
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
    if (!entries_[slot].alive) continue;
    renumbered[slot] = static_cast<std::uint32_t>(kept.size());
    kept.push_back(std::move(entries_[slot]));
  }
  entries_ = std::move(kept);
  for (std::vector<std::uint32_t>& holders : postings_) {
    std::erase_if(holders, [&](std::uint32_t& slot) {
      slot = renumbered[slot];
      return slot == kNone;
    });
  }
  for (auto& held : by_content_) held.second = renumbered[held.second];
  for (Layout& layout : layouts_) {
    for (std::uint32_t& slot : layout.entries) slot = renumbered[slot];
  }
  // Cleared so that add_entry's repeat check cannot match a renumbered slot.
  std::fill(last_holder_.begin(), last_holder_.end(), kNone);
  // Terms no entry holds any more give their ids back.
  auto held = [&](std::uint32_t id) {
    if (!postings_[id].empty()) return true;
    free_ids_.push_back(id);
    return false;
  };
  pair_ids_.retain(held);
  std::erase_if(run_ids_, [&](const auto& run) { return !held(run.second); });
}

bool ContextIndex::matches(const json::object& document) const {
  // An index never refreshed never matches, so the first question always refreshes.
  if (refreshes_ == 0) return false;
  return std::all_of(kItemKinds.begin(), kItemKinds.end(), [&](ItemKind kind) {
    return items_of(document, kind).size() ==
           layouts_[static_cast<std::size_t>(kind)].entries.size();
  });
}

void ContextIndex::find_whole(const std::string& whole) {
  // One flag per slot, set for live entries whose text contains the whole question as bytes; an
  // empty question leaves every flag 0.
  has_whole_.assign(entries_.size(), 0);
  if (whole.empty()) return;
  // An item that holds the whole question holds its ideographs, its pairs and its
  // runs with a boundary inside the question on both sides; the rarest of these
  // leads to every item worth searching.
  const std::vector<std::uint32_t>* rarest = nullptr;
  bool impossible = false;
  const char* const end = whole.data() + whole.size();
  for_each_term(whole, [&](TermKind kind, std::string_view bytes) {
    if (kind == TermKind::run &&
        (bytes.data() == whole.data() || bytes.data() + bytes.size() == end)) {
      return;  // a run at an edge may go on in the item
    }
    const std::optional<std::uint32_t> id = term_id(kind, bytes, false);
    // An interior term the index has never seen means no entry can hold the question, so every
    // flag stays 0.
    if (!id) {
      impossible = true;
      return;
    }
    if (rarest == nullptr || postings_[*id].size() < rarest->size()) rarest = &postings_[*id];
  });
  if (impossible) return;
  if (rarest != nullptr) {
    for (std::uint32_t slot : *rarest) {
      const Entry& entry = entries_[slot];
      has_whole_[slot] = entry.alive && contains(entry.text, whole);
    }
    return;
  }
  // No usable term (for example a question that is one run) leaves the linear scan of every entry.
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
    const Entry& entry = entries_[slot];
    has_whole_[slot] = entry.alive && contains(entry.text, whole);
  }
}

std::string ContextIndex::context(const json::object& document, const json::object& agent_config,
                                  std::string_view query, const core::CivilTime& now) {
  if (!matches(document)) refresh(document);
  const ContextSettings settings = context_settings(agent_config);
  const RelevanceScorer scorer(query, now);

  // How many distinct question terms each entry holds.
  shared_.assign(entries_.size(), 0);
  for (const std::string& term : terms_of_text(query)) {
    // The kind follows from the first byte and the length: an ASCII first byte means a run,
    // exactly three bytes a single ideograph, anything else a pair.
    const auto kind = static_cast<unsigned char>(term[0]) < 0x80 ? TermKind::run
                      : term.size() == 3                         ? TermKind::single
                                                                 : TermKind::pair;
    if (const std::optional<std::uint32_t> id = term_id(kind, term, false)) {
      for (std::uint32_t slot : postings_[*id]) ++shared_[slot];
    }
  }
  find_whole(scorer.whole());

  std::vector<ScoredItem> candidates;
  std::size_t count = 0;
  for (ItemKind kind : kItemKinds) {
    if (settings.included[static_cast<std::size_t>(kind)]) count += items_of(document, kind).size();
  }
  candidates.reserve(count);
  std::size_t position = 0;
  for (ItemKind kind : kItemKinds) {
    if (!settings.included[static_cast<std::size_t>(kind)]) continue;
    const json::array& items = items_of(document, kind);
    const std::vector<std::uint32_t>& layout = layouts_[static_cast<std::size_t>(kind)].entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // In range because refresh built the layouts from this document, or matches found every
      // length equal.
      const std::uint32_t slot = layout[i];
      candidates.push_back(
          {kind, &items[i], position++,
           scorer.score(shared_[slot], has_whole_[slot] != 0, entries_[slot].facts)});
    }
  }

  const std::int64_t today = core::civil_day_number(now);
  // Built at most once per civil day between refreshes; a new day or a refresh builds it again.
  if (overview_day_ != today) {
    overview_ = build_overview(document, now);
    overview_day_ = today;
  }
  return assemble_agent_context(document, settings, candidates, query, now, overview_);
}

}  // namespace quillmoor::assistant
