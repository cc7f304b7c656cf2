// From scored notebook items to the context text: what a build over the whole
// notebook and the index kept between questions (context_index.h) share, so
// both give the same text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/agent_context.h"
#include "core/civil_time.h"
#include "core/json.h"

namespace quillmoor::assistant {

inline constexpr std::array<ItemKind, 5> kItemKinds = {
    ItemKind::task, ItemKind::record, ItemKind::project, ItemKind::focus, ItemKind::agent_memory};

// The document's array of items of `kind` (empty when missing).
const json::array& items_of(const json::object& document, ItemKind kind);

// What the agent configuration asks of the context.
struct ContextSettings {
  std::int64_t limit = 40;         // items at most
  std::int64_t budget = 16000;     // characters of the whole text
  std::array<bool, 5> included{};  // per kind, in gathering order
};
ContextSettings context_settings(const json::object& agent_config);

struct ScoredItem {
  ItemKind kind;
  const json::value* item;
  std::size_t position;  // among every candidate, in gathering order
  double score;
};

// The context text: the best of `candidates` (reordered) within the item count
// and budgets, after the head; `overview` is build_overview of the document.
std::string assemble_agent_context(const json::object& document, const ContextSettings& settings,
                                   std::vector<ScoredItem>& candidates, std::string_view query,
                                   const core::CivilTime& now, const json::object& overview);

// Puts the best `count` candidates first, best first; at equal scores the later
// one first.
void rank_first(std::vector<ScoredItem>& candidates, std::size_t count);

}  // namespace quillmoor::assistant
