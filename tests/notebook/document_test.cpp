/*
 * Specifies default_data and normalize_document: the fixed field table and its defaults, what
 * happens to each kind of stored field, and that normalising is repeatable and leaves its input
 * alone. Some fields are carried exactly as stored, others are replaced when they are not an array
 * or object. Record arrays are normalised element by element, and the profile and assistant fields
 * go through their own normalisers. Each default profile gets a new id and times, so comparisons
 * blank the user with without_user and check ids with is_new_id.
 */
#include "notebook/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/regex.h"

#include "support/test_support.h"

namespace quillmoor::notebook {
namespace {

using quillmoor::testing::js;
using quillmoor::testing::keys_of;

// Matches the lowercase hyphenated UUID version 4 form: 4 as the version digit and 8, 9, a or b as
// the variant digit.
bool is_new_id(const json::value& value) {
  static const core::Regex form(
      R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
  return value.is_string() && form.matches_whole(value.get_string());
}

// Document fields in table order. Normalised documents list these first, followed by any other
// stored keys.
const std::vector<std::string> kDocumentFields = {"schema_version",
                                                  "user",
                                                  "memo",
                                                  "todos",
                                                  "work_records",
                                                  "projects",
                                                  "last_saved",
                                                  "always_on_top",
                                                  "compact_mode",
                                                  "startup_enabled",
                                                  "offwork_time",
                                                  "theme",
                                                  "work_status_options",
                                                  "current_work_status",
                                                  "quick_phrases",
                                                  "search_history",
                                                  "last_filter",
                                                  "window_state",
                                                  "reminders",
                                                  "images",
                                                  "work_status_images",
                                                  "focus_sessions",
                                                  "copilot_history",
                                                  "agent_memories",
                                                  "agent_memory_settings",
                                                  "ai_config"};

// The document without its profile, whose id and times are new on every call.
json::object without_user(json::object doc) {
  doc["user"] = nullptr;
  return doc;
}

// keys_of and the serialized comparison both depend on order, so the defaults must follow the
// table exactly. The two nested normalised records are checked by a few fields below.
TEST(DefaultData, EveryDefaultInTableOrder) {
  json::object doc = default_data();
  EXPECT_EQ(keys_of(doc), kDocumentFields);
  json::object want = js(R"({
    "schema_version":2,"user":null,"memo":"","todos":[],"work_records":[],"projects":[],
    "last_saved":"","always_on_top":false,"compact_mode":false,"startup_enabled":false,
    "offwork_time":"18:30","theme":"classic","work_status_options":["热血打工中","陷入牛思"],
    "current_work_status":"热血打工中","quick_phrases":[],"search_history":[],
    "last_filter":{"keyword":"","priority":"全部","tag":"全部","status":"全部","pinned_only":false},
    "window_state":{"geometry":"1760x1080","compact_mode":false},"reminders":[],"images":[],
    "work_status_images":{},"focus_sessions":[],"copilot_history":[],"agent_memories":[],
    "agent_memory_settings":null,"ai_config":null})")
                          .as_object();
  json::object got = without_user(doc);
  // Compared on their own below, by their own normalisers' defaults.
  got["agent_memory_settings"] = nullptr;
  got["ai_config"] = nullptr;
  EXPECT_EQ(json::serialize(got), json::serialize(want));

  EXPECT_EQ(keys_of(doc["last_filter"].as_object()),
            (std::vector<std::string>{"keyword", "priority", "tag", "status", "pinned_only"}));
  EXPECT_EQ(doc["ai_config"].at("provider"), "openai");
  EXPECT_EQ(doc["ai_config"].at("temperature"), 0.3);
  EXPECT_EQ(doc["agent_memory_settings"].at("max_sessions"), 30);
  EXPECT_EQ(doc["agent_memory_settings"].at("selected_session_ids"), json::array());
}

// Two calls give different new ids, and a new profile's updated_at equals its created_at.
TEST(DefaultData, EachCallMakesANewProfile) {
  json::object a = default_data();
  json::object b = default_data();
  EXPECT_TRUE(is_new_id(a["user"].at("id")));
  EXPECT_NE(a["user"].at("id"), b["user"].at("id"));
  EXPECT_EQ(a["user"].at("name"), "Quillmoor打工人");
  EXPECT_EQ(a["user"].at("updated_at"), a["user"].at("created_at"));
}

// An empty object, null, an array, a string and a number all give the defaults with a new profile.
TEST(NormalizeDocument, AnythingButAnObjectGivesTheDefaults) {
  const std::string defaults = json::serialize(without_user(default_data()));
  for (const char* stored : {"{}", "null", "[1,2]", "\"notes\"", "42"}) {
    json::object doc = normalize_document(js(stored));
    EXPECT_EQ(json::serialize(without_user(doc)), defaults) << stored;
    EXPECT_TRUE(is_new_id(doc["user"].at("id"))) << stored;
  }
}

// Unknown keys follow the table fields in their stored order with their values untouched, null
// included. schema_version 1 is raised to 2, while theme keeps "dark".
TEST(NormalizeDocument, TableFieldsFirstThenStoredKeysInStoredOrder) {
  json::object doc = normalize_document(
      js(R"({"zz":1,"theme":"dark","aa":{"k":[1]},"schema_version":1,"mm":null})"));
  std::vector<std::string> want = kDocumentFields;
  for (const char* extra : {"zz", "aa", "mm"}) want.emplace_back(extra);
  EXPECT_EQ(keys_of(doc), want);
  EXPECT_EQ(doc["theme"], "dark");
  EXPECT_EQ(doc["schema_version"], 2);
  EXPECT_EQ(doc["aa"], js(R"({"k":[1]})"));
  EXPECT_TRUE(doc["mm"].is_null());
}

// These fields are copied whatever their kind, so a string for a boolean or an object for a list
// stays as it was.
TEST(NormalizeDocument, CarriedFieldsKeepWhateverIsStored) {
  json::object stored = js(R"({
    "memo":null,"last_saved":"2026-07-31 18:30:00","always_on_top":"yes","compact_mode":1,
    "offwork_time":null,"work_status_options":"忙","current_work_status":"摸鱼",
    "quick_phrases":{"a":1},"search_history":["x"],"last_filter":{"keyword":"k"},
    "window_state":[],"reminders":"soon"})")
                            .as_object();
  json::object doc = normalize_document(stored);
  for (const auto& [key, value] : stored) EXPECT_EQ(doc[key], value) << key;
}

// images and focus_sessions must be arrays and work_status_images an object. Their contents are
// not checked, but any other kind, swapped kinds included, becomes an empty value of the right
// kind.
TEST(NormalizeDocument, CopiedFieldsNeedTheirOwnKind) {
  json::object doc = normalize_document(js(R"({
    "images":["a.png",3],"work_status_images":{"忙":"/s/a.png","闲":5},
    "focus_sessions":[{"minutes":25,"extra":true},"odd"]})"));
  EXPECT_EQ(doc["images"], js(R"(["a.png",3])"));
  EXPECT_EQ(doc["work_status_images"], js(R"({"忙":"/s/a.png","闲":5})"));
  EXPECT_EQ(doc["focus_sessions"], js(R"([{"minutes":25,"extra":true},"odd"])"));

  for (const char* wrong : {"null", "false", "\"x\"", "7"}) {
    std::string text = std::string(R"({"images":)") + wrong + R"(,"work_status_images":)" + wrong +
                       R"(,"focus_sessions":)" + wrong + "}";
    json::object bad = normalize_document(js(text));
    EXPECT_EQ(bad["images"], json::array()) << wrong;
    EXPECT_EQ(bad["work_status_images"], json::object()) << wrong;
    EXPECT_EQ(bad["focus_sessions"], json::array()) << wrong;
  }
  json::object swapped = normalize_document(
      js(R"({"images":{"a":1},"work_status_images":["x"],"focus_sessions":{"m":1}})"));
  EXPECT_EQ(swapped["images"], json::array());
  EXPECT_EQ(swapped["work_status_images"], json::object());
  EXPECT_EQ(swapped["focus_sessions"], json::array());
}

TEST(NormalizeDocument, RecordArraysElementByElement) {
  json::object doc = normalize_document(js(R"({
    "todos":[{"title":"a","x":1},7,{"title":"c"},{"title":"d","order":0}],
    "work_records":["note"],
    "projects":[null,{"name":"p","tasks":[{"done":true},{}]}]})"));
  const json::array& todos = doc["todos"].as_array();
  ASSERT_EQ(todos.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(todos[i].at("order"), i) << i;
  EXPECT_EQ(todos[3].at("order"), 0);
  EXPECT_EQ(todos[0].at("x"), 1);
  EXPECT_TRUE(is_new_id(todos[1].at("id")));
  EXPECT_EQ(todos[1].at("title"), "");
  EXPECT_EQ(todos[1].at("priority"), "中");

  ASSERT_EQ(doc["work_records"].as_array().size(), 1u);
  EXPECT_EQ(doc["work_records"].at(0).at("category"), "未分类");
  EXPECT_TRUE(is_new_id(doc["work_records"].at(0).at("id")));

  const json::array& projects = doc["projects"].as_array();
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].at("status"), "规划中");
  // One of two tasks done gives progress 50 and taskCount 2.
  EXPECT_EQ(projects[1].at("progress"), 50);
  EXPECT_EQ(projects[1].at("taskCount"), 2);
}

TEST(NormalizeDocument, RecordArraysOfTheWrongKindAreEmpty) {
  // Anything but an array gives empty arrays, even a single record object.
  for (const char* wrong : {"null", "false", "\"todo\"", "3", R"({"title":"a"})"}) {
    std::string text = std::string(R"({"todos":)") + wrong + R"(,"work_records":)" + wrong +
                       R"(,"projects":)" + wrong + "}";
    json::object doc = normalize_document(js(text));
    EXPECT_EQ(doc["todos"], json::array()) << wrong;
    EXPECT_EQ(doc["work_records"], json::array()) << wrong;
    EXPECT_EQ(doc["projects"], json::array()) << wrong;
  }
}

// The profile keeps its id and extra fields, with the name trimmed. Each assistant field goes
// through its own normaliser: deepseek gets its base_url, api_key is dropped, the system message
// and the blank-titled memory go, and 500 sessions clamp to 100.
TEST(NormalizeDocument, ProfileAndAssistantRecordsAreNormalised) {
  json::object doc = normalize_document(js(R"({
    "user":{"id":"u1","name":"  小李 ","nick":"L"},
    "ai_config":{"provider":"DeepSeek","api_key":"plain"},
    "copilot_history":[{"role":"system","text":"x"},{"role":"user","text":"hi"}],
    "agent_memories":[{"provider":"codex","title":"t","messages":[{"role":"user","text":"x"}]},
                      {"provider":"codex","title":"","messages":[{"role":"user","text":"x"}]}],
    "agent_memory_settings":{"max_sessions":500,"codex_root":"/c"}})"));
  EXPECT_EQ(doc["user"].at("name"), "小李");
  EXPECT_EQ(doc["user"].at("nick"), "L");
  EXPECT_EQ(doc["user"].at("id"), "u1");
  EXPECT_EQ(doc["ai_config"].at("base_url"), "https://api.deepseek.com");
  EXPECT_EQ(doc["ai_config"].as_object().if_contains("api_key"), nullptr);
  ASSERT_EQ(doc["copilot_history"].as_array().size(), 1u);
  EXPECT_EQ(doc["copilot_history"].at(0).at("id"), "history-0");
  EXPECT_EQ(doc["agent_memories"].as_array().size(), 1u);
  EXPECT_EQ(doc["agent_memory_settings"].at("max_sessions"), 100);
  EXPECT_EQ(doc["agent_memory_settings"].at("codex_root"), "/c");

  // Fields of the wrong kind give a new profile and each normaliser's defaults.
  json::object broken =
      normalize_document(js(R"({"user":"me","ai_config":[],"copilot_history":{},"agent_memories":5,
             "agent_memory_settings":"x"})"));
  EXPECT_TRUE(is_new_id(broken["user"].at("id")));
  EXPECT_EQ(broken["ai_config"], default_data()["ai_config"]);
  EXPECT_EQ(broken["copilot_history"], json::array());
  EXPECT_EQ(broken["agent_memories"], json::array());
  EXPECT_EQ(broken["agent_memory_settings"], default_data()["agent_memory_settings"]);
}

// A stored document combining an unknown key, an old schema, a blank user name and odd values in
// every normalised field.
const char* const kRichDocument = R"({
  "theme":"dark","custom":{"keep":true},"schema_version":1,
  "user":{"name":"  ","extra":1},
  "todos":[{"text":" 周报 ","status":"completed","tags":[" a ",""],"order":"-1","x":[1]},8],
  "work_records":[{"time":"2026-01-01 09:00:00","project":"p1","y":null}],
  "projects":[{"target":"g","tasks":[{"done":true},{"text":"t"},"z"],"milestones":[1,2]}],
  "copilot_history":[{"role":"user","text":" q ","attachments":["a",{"name":"n","data":"d"}]}],
  "agent_memories":[{"provider":"codex","title":" m ","messages":[
     {"role":"user","text":"password: abcdefgh\n\n\n\nend"}]}],
  "agent_memory_settings":{"max_sessions":"9","selected_session_ids":["codex:1","x"]},
  "ai_config":{"provider":"Ollama","temperature":"0.5","base_url":" h "},
  "images":["i.png"],"focus_sessions":[{"minutes":5}],"work_status_images":{"忙":"p"}
})";

// The blank name "  " becomes the default name. The unknown custom key lands last, after all the
// table fields.
TEST(NormalizeDocument, NormalisingTwiceChangesNothing) {
  json::object once = normalize_document(js(kRichDocument));
  json::object twice = normalize_document(once);
  EXPECT_EQ(json::serialize(twice), json::serialize(once));
  EXPECT_EQ(once["user"].at("name"), "Quillmoor打工人");
  EXPECT_EQ(once["user"].at("extra"), 1);
  EXPECT_EQ(keys_of(once).back(), "custom");
}

// The stored document serializes the same after being passed to normalize_document.
TEST(NormalizeDocument, InputIsLeftUnchanged) {
  const json::value stored = js(kRichDocument);
  json::value given = stored;
  normalize_document(given);
  EXPECT_EQ(json::serialize(given), json::serialize(stored));
}

}  // namespace
}  // namespace quillmoor::notebook
