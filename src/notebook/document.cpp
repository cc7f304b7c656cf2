#include "notebook/document.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/json_rules.h"
#include "notebook/assistant_records.h"
#include "notebook/records.h"
#include "notebook/work_status.h"

namespace quillmoor::notebook {

namespace {

using core::member;

// The document's record arrays, each with the normaliser of its elements (given
// the element and its index).
using ElementNormalizer = json::object (*)(const json::value&, std::size_t);
struct RecordArray {
  std::string_view key;
  ElementNormalizer normalize;
};
constexpr RecordArray kRecordArrays[] = {
    {"todos", [](const json::value& todo,
                 std::size_t i) { return normalize_todo(todo, static_cast<std::int64_t>(i)); }},
    {"work_records",
     [](const json::value& record, std::size_t) { return normalize_work_record(record); }},
    {"projects",
     [](const json::value& project, std::size_t) { return normalize_project(project); }},
};

// Each element through its normaliser; a stored value that is not an array counts
// as empty, and an element that is not an object becomes a record of defaults.
json::array each_element(const json::value& stored, ElementNormalizer normalize) {
  json::array out;
  if (!stored.is_array()) return out;
  const json::array& items = stored.get_array();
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
  doc["work_status_options"] = json::array{DEFAULT_STATUS_WORKING, DEFAULT_STATUS_THINKING};
  doc["current_work_status"] = DEFAULT_STATUS_WORKING;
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
  return normalize_document(core::object_view(value));
}

json::object normalize_document(const json::object& in) {
  // Stored keys replace the defaults in place or join after them, so the document's
  // own fields keep their order and the carried fields keep whatever was stored.
  // Fields rebuilt below are read from the stored value directly rather than
  // copied first: a large notebook is mostly these arrays.
  static constexpr std::string_view kRebuilt[] = {"user",
                                                  "todos",
                                                  "work_records",
                                                  "projects",
                                                  "work_status_images",
                                                  "focus_sessions",
                                                  "copilot_history",
                                                  "agent_memories",
                                                  "agent_memory_settings",
                                                  "images",
                                                  "ai_config"};
  json::object doc = default_data();
  for (const auto& [key, stored] : in) {
    if (std::find(std::begin(kRebuilt), std::end(kRebuilt), std::string_view(key)) ==
        std::end(kRebuilt)) {
      doc[key] = stored;
    }
  }
  // The stored value of a rebuilt field, or its default when absent.
  auto source = [&](std::string_view key) -> const json::value& {
    const json::value* stored = member(in, key);
    return stored != nullptr ? *stored : doc.at(key);
  };

  doc["schema_version"] = SCHEMA_VERSION;
  doc["user"] = normalize_user(source("user"));
  for (const RecordArray& records : kRecordArrays) {
    doc[records.key] = each_element(source(records.key), records.normalize);
  }
  doc["work_status_images"] = core::object_copy(&source("work_status_images"));
  doc["focus_sessions"] = core::array_copy(&source("focus_sessions"));
  doc["copilot_history"] = normalize_copilot_history(source("copilot_history"));
  doc["agent_memories"] = normalize_agent_memories(source("agent_memories"));
  doc["agent_memory_settings"] = normalize_agent_memory_settings(source("agent_memory_settings"));
  doc["images"] = core::array_copy(&source("images"));
  doc["ai_config"] = normalize_ai_config(source("ai_config"));
  return doc;
}

json::object normalize_read_document(json::object in, bool& changed) {
  // The record arrays leave the document read, which is normalised without them;
  // their places stay, so the stored key order is kept.
  json::array taken[std::size(kRecordArrays)];
  for (std::size_t k = 0; k < std::size(kRecordArrays); ++k) {
    json::value* stored = in.if_contains(kRecordArrays[k].key);
    if (stored != nullptr && stored->is_array()) {
      taken[k] = std::move(stored->get_array());
      *stored = json::array();
    }
  }
  json::object doc = normalize_document(in);
  changed = !core::json_equal(doc, in);
  in = {};

  // A stored record already in its normalised form moves into the document as
  // it was read (the normalised copy goes at once, and the next record's takes
  // its memory); any other is replaced by its normalised form as soon as that
  // is in the document. Either way the document holds the normalised records.
  for (std::size_t k = 0; k < std::size(kRecordArrays); ++k) {
    json::array& items = taken[k];
    json::array& out = doc[kRecordArrays[k].key].as_array();
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      json::object normalized = kRecordArrays[k].normalize(items[i], i);
      const json::object* stored = items[i].if_object();
      // The same text is the same data; only a record written otherwise needs
      // the data compared to know whether the file must be migrated.
      if (stored != nullptr && core::json_same_text(normalized, *stored)) {
        out.emplace_back(std::move(items[i]));
      } else {
        if (!changed && (stored == nullptr || !core::json_equal(normalized, *stored))) {
          changed = true;
        }
        out.emplace_back(std::move(normalized));
        items[i] = nullptr;
      }
    }
    items = {};
  }
  return doc;
}

}  // namespace quillmoor::notebook
