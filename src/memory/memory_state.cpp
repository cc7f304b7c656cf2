/*
 * Reads and edits the agent memories and memory settings kept in the JSON notebook document. Reads
 * go through memory_settings, which always passes the stored settings through the notebook
 * normaliser, so callers see defaults and clamped values even when the document holds none;
 * memory_state builds the page's summary from these. Writers rebuild the agent_memories array from
 * a filtered copy and assign it back. settings_in makes sure the settings member is an object
 * before a single key is written into it.
 */
#include "memory/memory_state.h"

#include <algorithm>
#include <unordered_set>

#include "core/json_rules.h"
#include "notebook/assistant_records.h"

namespace quillmoor::memory {

namespace {

// Only the page's item list is capped; count in memory_state still counts every Codex memory.
constexpr std::size_t kItemsShown = 10;

// Entries that are not objects, or that have no provider, are never Codex.
bool is_codex(const json::value& memory) {
  return memory.is_object() &&
         core::text_or_default(memory.get_object(), "provider", "") == "codex";
}

// Returns a copy, so callers may assign doc["agent_memories"] while they still walk it; an absent
// or non-array member reads as empty.
json::array stored_memories(const json::object& doc) {
  const json::value* stored = core::member(doc, "agent_memories");
  return stored != nullptr && stored->is_array() ? stored->get_array() : json::array();
}

// operator[] creates the member when it is absent. A missing or non-object member is replaced by
// the normalised settings, so a write of one key still leaves every default in place.
json::object& settings_in(json::object& doc) {
  json::value& settings = doc["agent_memory_settings"];
  if (!settings.is_object()) settings = memory_settings(doc);
  return settings.as_object();
}

}  // namespace

json::object memory_settings(const json::object& doc) {
  const json::value* stored = core::member(doc, "agent_memory_settings");
  return notebook::normalize_agent_memory_settings(stored != nullptr ? *stored : json::value());
}

std::string stored_codex_root(const json::object& doc) {
  return core::text_or_default(memory_settings(doc), "codex_root", notebook::default_codex_root());
}

// memory_settings already clamps max_sessions to 5..100, so the fallback of 30 applies only when
// the normalised value does not read as an integer.
std::int64_t stored_max_sessions(const json::object& doc) {
  const json::object settings = memory_settings(doc);
  const json::value* stored = core::member(settings, "max_sessions");
  std::optional<std::int64_t> value = stored != nullptr ? core::as_integer(*stored) : std::nullopt;
  return value.value_or(30);
}

json::object memory_state(const json::object& doc) {
  const json::object settings = memory_settings(doc);
  json::array items;
  std::int64_t count = 0;
  for (const json::value& memory : stored_memories(doc)) {
    if (!is_codex(memory)) continue;
    ++count;
    // Past the tenth item the loop keeps counting but builds nothing more.
    if (items.size() == kItemsShown) continue;
    const json::object& record = memory.get_object();
    json::object item;
    // Each item has all four keys; an absent one becomes empty text.
    for (std::string_view key : {"id", "title", "workspace", "updated_at"}) {
      item[key] = core::text_or_default(record, key, "");
    }
    items.emplace_back(std::move(item));
  }
  json::object state;
  state["ok"] = true;
  state["codex_root"] = stored_codex_root(doc);
  state["last_sync"] = core::text_or_default(settings, "last_sync", "");
  state["max_sessions"] = stored_max_sessions(doc);
  state["count"] = count;
  state["selected_session_ids"] = core::array_copy(core::member(settings, "selected_session_ids"));
  state["items"] = std::move(items);
  return state;
}

json::array first_selection_ids(const json::array& ids) {
  json::array out;
  // Takes at most kSelectionTaken elements in order, with no filtering or de-duplication, so
  // repeats are kept and as_text converts values that are not text.
  for (std::size_t i = 0; i < ids.size() && i < kSelectionTaken; ++i) {
    out.emplace_back(core::as_text(ids[i]));
  }
  return out;
}

json::array ids_in_listing(const json::array& wanted, const json::array& listing,
                           bool drop_repeats) {
  std::unordered_set<std::string> listed;
  for (const json::value& item : listing) {
    // A listing item without an id adds empty text to the set, and that then lets an empty wanted
    // id through.
    if (item.is_object()) listed.insert(core::text_or_default(item.get_object(), "id", ""));
  }
  std::unordered_set<std::string> taken;
  json::array out;
  for (const json::value& id : wanted) {
    std::string text = core::as_text(id);
    if (!listed.contains(text)) continue;
    // Example: wanted [a, b, a] against a listing holding only a gives [a, a], or [a] with
    // drop_repeats; b is dropped either way.
    if (drop_repeats && !taken.insert(text).second) continue;
    out.emplace_back(std::move(text));
  }
  return out;
}

void store_codex_import(json::object& doc, json::array imported, json::object settings,
                        std::string_view root, std::string_view last_sync, json::array selection) {
  json::array memories;
  // Non-Codex memories keep their order and come first, and the imported ones follow, so older
  // Codex entries are replaced, not merged.
  for (const json::value& memory : stored_memories(doc)) {
    if (!is_codex(memory)) memories.push_back(memory);
  }
  for (json::value& memory : imported) memories.push_back(std::move(memory));
  doc["agent_memories"] = std::move(memories);
  settings["codex_root"] = root;
  settings["last_sync"] = last_sync;
  settings["selected_session_ids"] = std::move(selection);
  // The given settings object replaces the stored one whole; only the three keys set here are sure
  // to be fresh.
  doc["agent_memory_settings"] = std::move(settings);
}

void clear_provider_memories(json::object& doc, std::string_view provider) {
  json::array kept;
  for (const json::value& memory : stored_memories(doc)) {
    // Entries that are not objects never match, so they are always kept.
    const bool same = memory.is_object() &&
                      core::text_or_default(memory.get_object(), "provider", "") == provider;
    if (!same) kept.push_back(memory);
  }
  doc["agent_memories"] = std::move(kept);
  // Only Codex has a selection to reset; settings_in writes it even when the document had no
  // settings yet.
  if (provider == "codex") settings_in(doc)["selected_session_ids"] = json::array();
}

// Both of these writers leave the memories alone and go through settings_in, so a document without
// settings gains the full normalised set along with this key.
void store_selection(json::object& doc, json::array selection) {
  settings_in(doc)["selected_session_ids"] = std::move(selection);
}

void store_codex_root(json::object& doc, std::string_view root) {
  settings_in(doc)["codex_root"] = root;
}

}  // namespace quillmoor::memory
