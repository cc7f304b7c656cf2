// Carrying out the assistant's write actions through the notebook's own
// editing rules, and the snapshots that let the last ten be undone.
#pragma once

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::assistant {

// The document fields actions can change.
inline constexpr std::array<std::string_view, 3> AGENT_ACTION_DATA_KEYS = {"todos", "work_records",
                                                                           "projects"};
inline constexpr std::size_t UNDO_KEPT = 10;

// Copies of the three arrays (a missing one as empty).
json::object undo_snapshot(const json::object& document);
// Puts the snapshot's arrays back into the document.
void restore_snapshot(json::object& document, const json::object& snapshot);

// Applies one change to the document and saves it, as a call from the page would.
using EditStep = std::function<void(const std::function<void(json::object&)>& change)>;

// Carries out one validated write action (a batch in order) as editing steps on
// `document`, which `step` changes; fails with the first step's failure.
void execute_validated_agent_action(const json::object& action, const json::object& document,
                                    const EditStep& step);

// What undoes one action: the snapshot of the three arrays taken just before it,
// while the program that ran it still runs, and its undo record (undo_record.h),
// which is all a later run has.
struct UndoEntry {
  std::optional<json::object> snapshot;
  json::object record;
};

// The undo entries of the last UNDO_KEPT actions, by token. With a file, their
// records are kept there too (written whole and atomically after each change, read
// back at start), so a token stays good across a restart; a file that cannot be
// read starts an empty ring and one that cannot be written keeps the ring in
// memory, both only logged. No lock of its own: the chat service uses it under its
// undo lock.
class UndoRing {
 public:
  explicit UndoRing(std::optional<std::filesystem::path> file = std::nullopt);
  // Stores the entry under a new token, dropping the oldest beyond UNDO_KEPT.
  std::string store(UndoEntry entry);
  // The entry of `token`, removed; nothing when it was used, dropped or never issued.
  std::optional<UndoEntry> take(std::string_view token);
  // The entry of `token` left in place; null as for take().
  const UndoEntry* find(std::string_view token) const;

 private:
  void load();
  void persist() const;

  std::optional<std::filesystem::path> file_;
  std::map<std::string, UndoEntry, std::less<>> entries_;
  std::deque<std::string> order_;
};

}  // namespace quillmoor::assistant
