#include "assistant/context_assembly.h"

#include <algorithm>

#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::assistant {

namespace {

struct KindInfo {
  std::string_view source;   // array of the document
  std::string_view setting;  // switch in the context section
  std::string_view bucket;   // key in the context
};

// Per kind, in gathering order; the buckets appear in the context in the same order.
constexpr std::array<KindInfo, 5> kKindInfo = {{
    {"todos", "include_tasks", "tasks"},
    {"work_records", "include_records", "work_records"},
    {"projects", "include_projects", "projects"},
    {"focus_sessions", "include_focus", "recent_focus_sessions"},
    {"agent_memories", "include_agent_memories", "agent_memories"},
}};

// When the context is too long, items leave the buckets in this order.
constexpr std::array<ItemKind, 5> kTrimOrder = {ItemKind::focus, ItemKind::record, ItemKind::task,
                                                ItemKind::project, ItemKind::agent_memory};

std::size_t index_of(ItemKind kind) { return static_cast<std::size_t>(kind); }

std::int64_t setting_integer(const json::object& section, std::string_view key, std::int64_t def) {
  const json::value* value = core::member(section, key);
  if (value == nullptr) return def;
  return core::as_integer(*value).value_or(def);
}

const json::object& section(const json::object& config, std::string_view key) {
  static const json::object empty;
  const json::value* value = core::member(config, key);
  return value != nullptr ? core::object_view(*value) : empty;
}

bool setting_flag(const json::object& section, std::string_view key) {
  const json::value* value = core::member(section, key);
  return value == nullptr || core::truthy(*value);
}

// Best first; at equal scores the later candidate first.
bool ranks_before(const ScoredItem& a, const ScoredItem& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.position > b.position;
}

}  // namespace

const json::array& items_of(const json::object& document, ItemKind kind) {
  static const json::array empty;
  const json::value* value = core::member(document, kKindInfo[index_of(kind)].source);
  return value != nullptr && value->is_array() ? value->get_array() : empty;
}

ContextSettings context_settings(const json::object& agent_config) {
  const json::object& agent = section(agent_config, "agent");
  const json::object& context = section(agent_config, "context");
  ContextSettings settings;
  settings.limit = setting_integer(agent, "max_context_items", 40);
  settings.budget = setting_integer(agent, "context_char_budget", 16000);
  for (ItemKind kind : kItemKinds) {
    settings.included[index_of(kind)] = setting_flag(context, kKindInfo[index_of(kind)].setting);
  }
  return settings;
}

void rank_first(std::vector<ScoredItem>& candidates, std::size_t count) {
  count = std::min(count, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
                    candidates.end(), ranks_before);
}

std::string assemble_agent_context(const json::object& document, const ContextSettings& settings,
                                   std::vector<ScoredItem>& candidates, std::string_view query,
                                   const core::CivilTime& now, const json::object& overview) {
  const std::int64_t limit = settings.limit;
  const std::int64_t budget = settings.budget;
  const std::int64_t item_budget = std::max<std::int64_t>(1000, budget - 1200);

  // Keep the best within the item count and the item budget; only the first
  // 4 × N ranked candidates are looked at.
  struct Kept {
    std::string text;
    std::size_t length;
  };
  std::array<std::vector<Kept>, 5> buckets;
  const std::size_t examined =
      limit > 0 ? std::min(static_cast<std::size_t>(limit) * 4, candidates.size()) : 0;
  rank_first(candidates, examined);
  std::int64_t used = 0;
  std::int64_t kept = 0;
  for (std::size_t i = 0; i < examined && kept < limit; ++i) {
    const ScoredItem& candidate = candidates[i];
    std::string text = core::to_json_compact(compact_item(candidate.kind, *candidate.item, limit));
    const auto length = static_cast<std::int64_t>(core::cp_length(text));
    if (used + length > item_budget && used != 0) continue;
    buckets[index_of(candidate.kind)].push_back(
        {std::move(text), static_cast<std::size_t>(length)});
    used += length;
    ++kept;
  }

  // The fixed head of the context, written once; the items are joined to it
  // as they were written above, never serialised again.
  const json::value* user = core::member(document, "user");
  json::object head{
      {"current_time", core::civil_text(now)},
      {"user", json::object{{"name", user != nullptr && user->is_object()
                                         ? core::stored_or(user->get_object(), "name", "")
                                         : json::value("")}}},
      {"work_status", core::stored_or(document, "current_work_status", "")},
      {"overview", overview},
      {"retrieval_query", core::cp_cut(query, 500)},
  };
  std::string head_text = core::to_json_compact(head);
  head_text.pop_back();  // the closing brace; the buckets follow

  // Length in characters of the whole text for the items kept so far.
  auto bucket_length = [](const std::vector<Kept>& items) {
    std::size_t length = 2;  // [ and ]
    for (const Kept& item : items) length += item.length;
    return length + (items.empty() ? 0 : items.size() - 1);
  };
  std::size_t total = core::cp_length(head_text) + 1;  // and the closing brace
  for (ItemKind kind : kItemKinds) {
    total += 1 + kKindInfo[index_of(kind)].bucket.size() + 3 +
             bucket_length(buckets[index_of(kind)]);  // ,"k":
  }
  const auto limit_chars = static_cast<std::size_t>(std::max<std::int64_t>(budget, 0));
  while (total > limit_chars) {
    auto it = std::find_if(kTrimOrder.begin(), kTrimOrder.end(),
                           [&](ItemKind kind) { return !buckets[index_of(kind)].empty(); });
    if (it == kTrimOrder.end()) break;
    auto& bucket = buckets[index_of(*it)];
    total -= bucket.back().length + (bucket.size() > 1 ? 1 : 0);
    bucket.pop_back();
  }

  std::string out = std::move(head_text);
  for (ItemKind kind : kItemKinds) {
    out += ",\"";
    out += kKindInfo[index_of(kind)].bucket;
    out += "\":[";
    bool first = true;
    for (const Kept& item : buckets[index_of(kind)]) {
      if (!first) out += ',';
      first = false;
      out += item.text;
    }
    out += ']';
  }
  out += '}';
  return out;
}

}  // namespace quillmoor::assistant
