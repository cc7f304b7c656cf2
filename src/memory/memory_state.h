// The agent memories and their settings inside the notebook document: what the
// page sees of them, and the changes an import, a selection or a clear makes.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::memory {

// Identifiers a selection takes at most.
inline constexpr std::size_t kSelectionTaken = 30;
// Sessions of the folder against which a selection is matched.
inline constexpr std::int64_t kSelectionListing = 300;
// Sessions of the folder shown to the page.
inline constexpr std::int64_t kShownListing = 100;

// The memory settings stored in the document (normalised, with their defaults).
json::object memory_settings(const json::object& doc);
// The stored Codex folder, or the default folder when none is stored.
std::string stored_codex_root(const json::object& doc);
// The stored number of sessions an import takes without a selection.
std::int64_t stored_max_sessions(const json::object& doc);

// {ok, codex_root, last_sync, max_sessions, count, selected_session_ids, items}: the
// first ten Codex memories as {id, title, workspace, updated_at}.
json::object memory_state(const json::object& doc);

// The first thirty elements of a page's selection, each as text.
json::array first_selection_ids(const json::array& ids);
// The identifiers of `wanted` found in `listing` (session list items), in the
// wanted order; with `drop_repeats` only the first of repeated identifiers stays.
json::array ids_in_listing(const json::array& wanted, const json::array& listing,
                           bool drop_repeats);

// Replaces every Codex memory by `imported` (after the other memories) and the
// settings by `settings` with the import's folder, time and the selection.
void store_codex_import(json::object& doc, json::array imported, json::object settings,
                        std::string_view root, std::string_view last_sync, json::array selection);
// Removes the memories of `provider`; for "codex" the selection goes too.
void clear_provider_memories(json::object& doc, std::string_view provider);
// Stores the selection; nothing is imported.
void store_selection(json::object& doc, json::array selection);
// Stores the Codex folder; nothing is imported.
void store_codex_root(json::object& doc, std::string_view root);

}  // namespace quillmoor::memory
