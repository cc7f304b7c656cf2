#include "notebook/document.h"

#include <cstdint>
#include <utility>

#include "core/json_rules.h"
#include "notebook/assistant_records.h"
#include "notebook/records.h"

namespace quillmoor::notebook {

namespace {

using core::member;

// Each element through its normaliser; a stored value that is not an array counts
// as empty, and an element that is not an object becomes a record of defaults.
template <typename Normalize>
json::array each_element(const json::value& stored, Normalize normalize) {
  json::array out;
  const json::array items = core::array_copy(&stored);
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) out.emplace_back(normalize(items[i], i));
  return out;
}

}  // namespace

json::object default_data() {
  json::object doc;
  doc["schema_version"] = SCHEMA_VERSION;
  doc["user"] = normalize_user(json::object());
  doc["memo"] = "";
  doc["todos"] = json::array();
  doc["work_records"] = json::array();
  doc["projects"] = json::array();
  doc["last_saved"] = "";
  doc["always_on_top"] = false;
  doc["compact_mode"] = false;
  doc["startup_enabled"] = false;
  doc["offwork_time"] = "18:30";
  doc["theme"] = "classic";
  doc["work_status_options"] = json::array{"热血打工中", "陷入牛思"};
  doc["current_work_status"] = "热血打工中";
  doc["quick_phrases"] = json::array();
  doc["search_history"] = json::array();
  doc["last_filter"] = json::object{
      {"keyword", ""},    {"priority", "全部"},   {"tag", "全部"},
      {"status", "全部"}, {"pinned_only", false},
  };
  doc["window_state"] = json::object{{"geometry", "1760x1080"}, {"compact_mode", false}};
  doc["reminders"] = json::array();
  doc["images"] = json::array();
  doc["work_status_images"] = json::object();
  doc["focus_sessions"] = json::array();
  doc["copilot_history"] = json::array();
  doc["agent_memories"] = json::array();
  doc["agent_memory_settings"] = normalize_agent_memory_settings(json::object());
  doc["ai_config"] = normalize_ai_config(json::object());
  return doc;
}

json::object normalize_document(const json::value& value) {
  const json::object& in = core::object_view(value);

  // Stored keys replace the defaults in place or join after them, so the document's
  // own fields keep their order and the carried fields keep whatever was stored.
  json::object doc = default_data();
  for (const auto& [key, stored] : in) doc[key] = stored;

  // From here on each field holds the stored value, or its default when absent.
  doc["schema_version"] = SCHEMA_VERSION;
  doc["user"] = normalize_user(doc["user"]);
  doc["todos"] = each_element(doc["todos"], [](const json::value& todo, std::size_t i) {
    return normalize_todo(todo, static_cast<std::int64_t>(i));
  });
  doc["work_records"] = each_element(
      doc["work_records"],
      [](const json::value& record, std::size_t) { return normalize_work_record(record); });
  doc["projects"] = each_element(doc["projects"], [](const json::value& project, std::size_t) {
    return normalize_project(project);
  });
  doc["work_status_images"] = core::object_copy(&doc["work_status_images"]);
  doc["focus_sessions"] = core::array_copy(&doc["focus_sessions"]);
  doc["copilot_history"] = normalize_copilot_history(doc["copilot_history"]);
  doc["agent_memories"] = normalize_agent_memories(doc["agent_memories"]);
  doc["agent_memory_settings"] = normalize_agent_memory_settings(doc["agent_memory_settings"]);
  doc["images"] = core::array_copy(&doc["images"]);
  doc["ai_config"] = normalize_ai_config(doc["ai_config"]);
  return doc;
}

}  // namespace quillmoor::notebook
