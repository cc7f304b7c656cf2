// The notebook extract that ends every assistant system prompt: the items that
// best answer the question, within an item count and a character budget, as
// one line of compact JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/civil_time.h"
#include "core/json.h"

namespace quillmoor::assistant {

// The kinds of notebook item the context can hold, in the order they are gathered.
enum class ItemKind { task, record, project, focus, agent_memory };

// Counts over the whole notebook, whatever the settings leave out.
json::object build_overview(const json::object& document, const core::CivilTime& now);

// The short form of an item that goes into the context; `limit` caps a
// project's sub-tasks.
json::object compact_item(ItemKind kind, const json::value& item, std::int64_t limit);

// The first `limit` items of `items`, best first (none when `limit` is not positive).
json::array select_relevant_items(std::string_view query, const json::array& items,
                                  std::int64_t limit, const core::CivilTime& now);
json::array select_relevant_items(std::string_view query, const json::array& items,
                                  std::int64_t limit);

// The context text for `query`. `agent_config` holds the `agent` and `context`
// sections of the agent configuration. Changes nothing.
std::string build_agent_context(const json::object& document, const json::object& agent_config,
                                std::string_view query, const core::CivilTime& now);
std::string build_agent_context(const json::object& document, const json::object& agent_config,
                                std::string_view query);

}  // namespace quillmoor::assistant
