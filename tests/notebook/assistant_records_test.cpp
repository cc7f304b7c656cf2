/*
 * Pins down, case by case, how four normalisers turn whatever was stored into a fixed shape: the
 * AI provider settings, the copilot chat history, imported agent memories and the memory settings.
 * Each normaliser accepts any JSON value, falls back to its defaults when the value is not of the
 * expected kind, and returns a new object or array whose keys come out in a fixed order. The
 * helpers js, keys_of and repeat parse JSON text, list an object's keys in order and repeat a
 * character. The last test feeds every normaliser its own output, showing that a second pass
 * changes nothing and the input stays as it was.
 */
#include "notebook/assistant_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "support/test_support.h"

namespace quillmoor::notebook {
namespace {

using quillmoor::testing::js;
using quillmoor::testing::keys_of;
using quillmoor::testing::repeat;

// ---------------------------------------------------------------- PROVIDER_DEFAULTS

TEST(ProviderDefaults, LookupIsExact) {
  // Lookup compares the provider name exactly as given. The "compatible" entry exists with an
  // empty base_url and model, while "OpenAI" with capitals and the unlisted "gemini" find nothing.
  ASSERT_NE(find_provider_defaults("compatible"), nullptr);
  EXPECT_EQ(find_provider_defaults("compatible")->base_url, "");
  EXPECT_EQ(find_provider_defaults("compatible")->model, "");
  ASSERT_NE(find_provider_defaults("ollama"), nullptr);
  EXPECT_EQ(find_provider_defaults("ollama")->base_url, "http://127.0.0.1:11434");
  EXPECT_EQ(find_provider_defaults("OpenAI"), nullptr);
  EXPECT_EQ(find_provider_defaults("gemini"), nullptr);
  // The openai entry heads the table, and it is also the fallback provider seen in the AiConfig
  // tests below.
  EXPECT_EQ(PROVIDER_DEFAULTS.front().provider, "openai");
}

// ---------------------------------------------------------------- AiConfig

TEST(AiConfig, DefaultIsOpenAiWithNoKey) {
  // Expected result for any stored value that is not an object: openai with its defaults,
  // temperature 0.3, reasoning effort "default" and an empty ciphertext.
  const json::object want{
      {"provider", "openai"},          {"base_url", "https://api.openai.com/v1"},
      {"model", "gpt-4.1-mini"},       {"temperature", 0.3},
      {"reasoning_effort", "default"}, {"api_key_ciphertext", ""}};
  // A bare string is not read as a provider, even when it names a known one; like {}, null and []
  // it yields the defaults.
  for (const char* stored : {"{}", "null", "[]", "\"anthropic\""}) {
    json::object config = normalize_ai_config(js(stored));
    EXPECT_EQ(config, want) << stored;
    // keys_of also fixes the order, so the defaults must come out in the order listed above.
    EXPECT_EQ(keys_of(config), keys_of(want)) << stored;
  }
}

// The provider is lowercased before lookup but not trimmed, and an unknown provider falls back to
// openai together with openai's defaults. base_url and model are trimmed, and an empty, blank or
// null value takes the chosen provider's default.
TEST(AiConfig, ProviderAndItsDefaults) {
  struct Case {
    const char* stored;
    const char* provider;
    const char* base_url;
    const char* model;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"provider":"OpenAI"})", "openai", "https://api.openai.com/v1", "gpt-4.1-mini"},
           {R"({"provider":"gemini","base_url":"","model":""})", "openai",
            "https://api.openai.com/v1", "gpt-4.1-mini"},
           {R"({"provider":"anthropic","base_url":"","model":""})", "anthropic",
            "https://api.anthropic.com", "claude-sonnet-4-20250514"},
           {R"({"provider":"DeepSeek"})", "deepseek", "https://api.deepseek.com", "deepseek-chat"},
           {R"({"provider":"ollama","model":null})", "ollama", "http://127.0.0.1:11434",
            "qwen3:8b"},
           {R"({"provider":"compatible"})", "compatible", "", ""},
           {R"({"provider":" deepseek "})", "openai", "https://api.openai.com/v1", "gpt-4.1-mini"},
           {R"({"provider":"deepseek","base_url":"  https://proxy.example/v1 ","model":" m1 "})",
            "deepseek", "https://proxy.example/v1", "m1"},
           {R"({"provider":"ollama","base_url":"   ","model":"\t"})", "ollama",
            "http://127.0.0.1:11434", "qwen3:8b"},
       }) {
    json::object config = normalize_ai_config(js(c.stored));
    EXPECT_EQ(config["provider"], c.provider) << c.stored;
    EXPECT_EQ(config["base_url"], c.base_url) << c.stored;
    EXPECT_EQ(config["model"], c.model) << c.stored;
  }
}

// Temperature always ends as a double in [0, 2]. Numbers and numeric strings (spaces trimmed) are
// clamped, booleans count as 1 and 0, and null, arrays or text that does not parse give 0.3.
TEST(AiConfig, Temperature) {
  // Worked cases: 3 clamps to 2.0 and -1 to 0.0. The string "nan" and a real NaN both land on the
  // upper bound 2.0, and "-inf" lands on 0.0. The integer 1 comes back as the double 1.0.
  for (auto [stored, want] : {std::pair{R"("0.7")", 0.7},
                              {"3", 2.0},
                              {"-1", 0.0},
                              {"null", 0.3},
                              {R"("warm")", 0.3},
                              {"true", 1.0},
                              {"false", 0.0},
                              {R"(" 1.5 ")", 1.5},
                              {"[1]", 0.3},
                              {R"("nan")", 2.0},
                              {R"("-inf")", 0.0},
                              {"1", 1.0}}) {
    json::value t =
        normalize_ai_config(js(std::string(R"({"temperature":)") + stored + "}"))["temperature"];
    // is_double rules out an integer result, so a stored 1 must be converted rather than passed
    // through.
    ASSERT_TRUE(t.is_double()) << stored;
    EXPECT_EQ(t.get_double(), want) << stored;
  }
  // A missing temperature takes the same 0.3 default as an unreadable one.
  EXPECT_EQ(normalize_ai_config(js("{}"))["temperature"], 0.3);
  // JSON text cannot spell NaN, so the NaN is placed into the object directly.
  json::object nan_config{{"temperature", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(normalize_ai_config(nan_config)["temperature"], 2.0);
}

// Only the exact strings "high", "low" and "medium" are kept. Any other case, padding, word or
// type becomes "default".
TEST(AiConfig, ReasoningEffortMustMatchExactly) {
  for (auto [stored, want] : {std::pair{R"("high")", "high"},
                              {R"("low")", "low"},
                              {R"("medium")", "medium"},
                              {R"("HIGH")", "default"},
                              {R"(" high")", "default"},
                              {R"("max")", "default"},
                              {"5", "default"}}) {
    EXPECT_EQ(normalize_ai_config(
                  js(std::string(R"({"reasoning_effort":)") + stored + "}"))["reasoning_effort"],
              want)
        << stored;
  }
}

// Keys outside the table are dropped, including a plain api_key. The rest come out in table order
// whatever the stored order, and the stored ciphertext passes through as is.
TEST(AiConfig, OnlyItsOwnFieldsInTableOrder) {
  json::object config = normalize_ai_config(js(
      R"({"api_key":"plain","zz":1,"model":"m","provider":"ollama","api_key_ciphertext":"QUJD"})"));
  EXPECT_EQ(keys_of(config),
            (std::vector<std::string>{"provider", "base_url", "model", "temperature",
                                      "reasoning_effort", "api_key_ciphertext"}));
  EXPECT_EQ(config["api_key_ciphertext"], "QUJD");
}

// ---------------------------------------------------------------- CopilotMessage

TEST(CopilotHistory, KeepsTheLastHundredThenDrops) {
  // Entry i: every tenth from 3 has a foreign role, every tenth from 7 a blank text.
  json::array stored;
  // The normaliser first keeps the last hundred entries, 50 to 149, and only then drops the
  // unusable ones.
  for (int i = 0; i < 150; ++i) {
    json::object entry{{"role", i % 10 == 3 ? "system" : (i % 2 ? "assistant" : "user")},
                       {"text", i % 10 == 7 ? std::string("  ") : "m" + std::to_string(i)}};
    // A stored id is kept. Entries without one get history-N from their position in the result.
    if (i == 52) entry["id"] = "mine";
    stored.push_back(entry);
  }
  json::array history = normalize_copilot_history(stored);
  // Of entries 50 to 149, ten have the system role (53, 63 … 143) and ten have blank text (57, 67
  // … 147), so 100 - 20 = 80 remain.
  ASSERT_EQ(history.size(), 80u);
  EXPECT_EQ(history[0].at("text"), "m50");
  EXPECT_EQ(history[0].at("id"), "history-0");
  EXPECT_EQ(history[1].at("id"), "history-1");
  EXPECT_EQ(history[2].at("id"), "mine");
  EXPECT_EQ(history[3].at("text"), "m54");  // 53 has a foreign role
  // m54 is output position 3, although it was the fifth of the hundred kept, so generated ids
  // count positions in the result, not in the input.
  EXPECT_EQ(history[3].at("id"), "history-3");
  // The last input entry survives, so the cut takes the tail of the list, not the head.
  EXPECT_EQ(history.back().at("text"), "m149");
}

// Entry keys come in a fixed order. Text is trimmed but context is not, hidden becomes a boolean,
// a createdAt string is carried, and unknown fields and attachment data are dropped.
TEST(CopilotHistory, EntryFields) {
  json::array history = normalize_copilot_history(js(R"([
    {"role":"assistant","text":"  答复  ","context":"  ctx  ","hidden":1,"createdAt":"T",
     "extra":true,"attachments":[{"name":"a.png","type":"image/png","data":"AAAA"}]},
    {"role":["user"],"text":"x"},
    "user",
    {"role":"user","text":"问","attachments":null}
  ])"));
  // The entry whose role is an array and the bare string are both dropped, so the last entry
  // becomes output position 1 and gets history-1.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(
      json::serialize(history[0]),
      R"({"id":"history-0","role":"assistant","text":"答复","createdAt":"T","context":"  ctx  ",)"
      R"("hidden":true,"attachments":[{"name":"a.png","type":"image/png"}]})");
  EXPECT_EQ(history[1].at("id"), "history-1");
  // A missing hidden gives false, and null attachments give an empty array.
  EXPECT_EQ(history[1].at("hidden"), false);
  EXPECT_EQ(history[1].at("attachments"), json::array());
}

// Only the first three attachment slots are looked at, and of those only objects survive. A
// missing name or type defaults to an empty string.
TEST(CopilotHistory, AttachmentsFirstThreeThenObjectsOnly) {
  json::array history = normalize_copilot_history(js(R"([{"role":"user","text":"x","attachments":
      ["a.txt",{"name":"b","data":"zzz"},{"type":"t"},{"name":"d"}]}])"));
  // From "a.txt", b, the type-only entry and d: the string is dropped and d lies past the third
  // slot, leaving b and the type-only entry.
  EXPECT_EQ(history[0].at("attachments"), js(R"([{"name":"b","type":""},{"name":"","type":"t"}])"));

  // Anything that is not an array gives no attachments, including a single attachment object.
  for (const char* stored : {"null", "5", R"({"name":"a"})", R"("a")"}) {
    json::array h = normalize_copilot_history(
        js(std::string(R"([{"role":"user","text":"x","attachments":)") + stored + "}]"));
    EXPECT_EQ(h[0].at("attachments"), json::array()) << stored;
  }
}

// Limits count characters, not bytes, because each repeated CJK character takes more than one
// UTF-8 byte. Text keeps 20000, context 12000 and the attachment name 255, and the type, built
// from an ASCII letter, is cut at 100.
TEST(CopilotHistory, LimitsCountCharacters) {
  json::object entry{{"role", "user"},
                     {"text", repeat("汉", 20005)},
                     {"context", repeat("字", 12005)},
                     {"attachments", json::array{json::object{{"name", repeat("名", 300)},
                                                              {"type", repeat("t", 120)}}}}};
  json::array history = normalize_copilot_history(json::array{entry});
  EXPECT_EQ(history[0].at("text"), json::value(repeat("汉", 20000)));
  EXPECT_EQ(history[0].at("context"), json::value(repeat("字", 12000)));
  EXPECT_EQ(history[0].at("attachments").at(0).at("name"), json::value(repeat("名", 255)));
  EXPECT_EQ(history[0].at("attachments").at(0).at("type"), json::value(repeat("t", 100)));
}

// Any stored value that is not an array yields an empty history, even one holding a single valid
// entry.
TEST(CopilotHistory, NotAnArrayGivesNothing) {
  for (const char* stored : {"null", "{}", R"({"role":"user","text":"x"})", "\"x\"", "3"}) {
    EXPECT_EQ(normalize_copilot_history(js(stored)), json::array()) << stored;
  }
}

// ---------------------------------------------------------------- AgentMemory

json::object memory(json::array messages) {
  // The smallest memory the normaliser keeps: a provider, a title and the given messages.
  return json::object{
      {"provider", "codex"}, {"title", "修复登录"}, {"messages", std::move(messages)}};
}

// A message carrying only a role and text.
json::object message(std::string_view role, std::string_view text) {
  return json::object{{"role", role}, {"text", text}};
}

// The title is trimmed and then cut to 160 characters; cutting first would leave 2 spaces plus 158
// characters, which trim to 158. workspace is cut to 1000 and source_path to 2000. The provider is
// kept with its spaces and case, unknown keys are dropped and missing times become empty strings.
TEST(AgentMemories, MemoryFieldsAndLimits) {
  json::object stored = memory({message("user", "你好")});
  stored["title"] = "  " + repeat("题", 170) + " ";
  stored["workspace"] = repeat("w", 1010);
  stored["source_path"] = repeat("路", 2010);
  stored["provider"] = " Codex ";
  stored["started_at"] = "S";
  stored["zz"] = 1;
  json::array memories = normalize_agent_memories(json::array{stored});
  ASSERT_EQ(memories.size(), 1u);
  const json::object& kept = memories[0].as_object();
  EXPECT_EQ(keys_of(kept),
            (std::vector<std::string>{"id", "provider", "title", "workspace", "source_path",
                                      "started_at", "updated_at", "imported_at", "messages"}));
  EXPECT_EQ(kept.at("provider"), " Codex ");
  EXPECT_EQ(kept.at("title"), json::value(repeat("题", 160)));
  EXPECT_EQ(kept.at("workspace"), json::value(repeat("w", 1000)));
  EXPECT_EQ(kept.at("source_path"), json::value(repeat("路", 2000)));
  EXPECT_EQ(kept.at("started_at"), "S");
  EXPECT_EQ(kept.at("updated_at"), "");
  // With no stored id a new one is made, 36 characters long, the length of a hyphenated UUID.
  EXPECT_EQ(kept.at("id").as_string().size(), 36u);
}

// Messages are cut to the last 36 before filtering. Foreign roles, a synthetic review prompt
// matched without regard to letter case, and non-objects are then dropped. Kept text has its runs
// of blank lines squeezed and its secrets masked.
TEST(AgentMemories, MessagesAreFilteredAndRedacted) {
  json::array messages;
  messages.push_back(message("user", "早期消息"));  // falls outside the last 36
  for (int i = 0; i < 35; ++i) messages.push_back(message("assistant", "ok"));
  messages.push_back(json::object{{"role", "user"},
                                  {"text", "a\n\n\n\nb password: hunter22"},
                                  {"created_at", "T"},
                                  {"extra", 1}});
  messages.push_back(message("system", "规则"));
  messages.push_back(
      message("user", "YOU are Reviewing an action proposed by another CODEX agent."));
  messages.push_back(json::value("plain text"));
  // The 40 messages run from 0 to 39, and the last 36 are 4 to 39. Those are 32 "ok", the long
  // user message, the system one, the review prompt and the bare string.
  json::array memories = normalize_agent_memories(json::array{memory(messages)});
  ASSERT_EQ(memories.size(), 1u);
  const json::array& kept = memories[0].at("messages").as_array();
  // Of the last 36: 32 "ok" and one real message survive.
  ASSERT_EQ(kept.size(), 33u);
  EXPECT_EQ(kept[0].at("text"), "ok");
  // Four newlines shrink to two and "password: hunter22" is replaced by the marker. created_at is
  // kept and extra is dropped.
  EXPECT_EQ(json::serialize(kept.back()),
            R"({"role":"user","text":"a\n\nb [已隐藏敏感信息]","created_at":"T"})");
}

// A memory is dropped when its provider is empty, its title is blank or missing, its messages are
// not an array, or it is not an object. It is also dropped when no message survives filtering, as
// with a delegation wrapper plus a tool message.
TEST(AgentMemories, IncompleteMemoriesAreDropped) {
  json::object no_provider = memory({message("user", "x")});
  no_provider["provider"] = "";
  json::object blank_title = memory({message("user", "x")});
  blank_title["title"] = "   ";
  json::object no_title = memory({message("user", "x")});
  no_title.erase("title");
  json::object only_synthetic =
      memory({message("user", "<codex_delegation>work</codex_delegation>"), message("tool", "x")});
  json::object messages_not_array = memory({});
  messages_not_array["messages"] = json::object{{"role", "user"}, {"text", "x"}};
  json::object whole = memory({message("user", "留下")});

  json::array memories = normalize_agent_memories(json::array{
      no_provider, blank_title, no_title, only_synthetic, messages_not_array, 7, whole});
  // Only the whole memory remains, with its message text intact.
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(memories[0].at("messages").at(0).at("text"), "留下");
  // A list of memories that is not an array yields an empty array.
  for (const char* stored : {"null", "{}", "\"x\""}) {
    EXPECT_EQ(normalize_agent_memories(js(stored)), json::array()) << stored;
  }
}

// From 120 memories with their own ids, only the last hundred (m20 to m119) are kept, and their
// stored ids pass through.
TEST(AgentMemories, OnlyTheLastHundredAreConsidered) {
  json::array stored;
  for (int i = 0; i < 120; ++i) {
    json::object m = memory({message("user", "x")});
    m["id"] = "m" + std::to_string(i);
    stored.push_back(m);
  }
  json::array memories = normalize_agent_memories(stored);
  ASSERT_EQ(memories.size(), 100u);
  EXPECT_EQ(memories.front().at("id"), "m20");
  EXPECT_EQ(memories.back().at("id"), "m119");
}

// ---------------------------------------------------------------- agent_memory_settings

TEST(AgentMemorySettings, MaxSessions) {
  // max_sessions is clamped to [5, 100] and a fraction is dropped (12.9 gives 12). Strings are
  // trimmed before parsing, and true counts as 1, which is raised to 5. null, arrays and
  // unparseable text give 30.
  for (auto [stored, want] : {std::pair{"2", 5},
                              {"500", 100},
                              {"12.9", 12},
                              {R"("word")", 30},
                              {"null", 30},
                              {R"(" 50 ")", 50},
                              {"true", 5},
                              {"[40]", 30}}) {
    EXPECT_EQ(normalize_agent_memory_settings(
                  js(std::string(R"({"max_sessions":)") + stored + "}"))["max_sessions"],
              want)
        << stored;
  }
  // A missing value gives 30. Infinity also gives 30 rather than the upper bound, unlike a NaN
  // temperature.
  EXPECT_EQ(normalize_agent_memory_settings(js("{}"))["max_sessions"], 30);
  json::object infinite{{"max_sessions", std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(normalize_agent_memory_settings(infinite)["max_sessions"], 30);
}

// Only the first 30 selected ids are taken, and only then are unqualified ones removed, so ids 30
// to 39 never count, however valid.
TEST(AgentMemorySettings, SelectedIdsCutBeforeFiltering) {
  json::array ids;
  for (int i = 0; i < 40; ++i) {
    // Within the first 30, every third entry does not qualify; all after 30 would.
    if (i < 30 && i % 3 == 0) {
      ids.push_back(json::value("other:" + std::to_string(i)));
    } else {
      ids.push_back(json::value("codex:" + std::to_string(i)));
    }
  }
  ids[1] = 12;
  json::array kept = normalize_agent_memory_settings(
                         json::object{{"selected_session_ids", ids}})["selected_session_ids"]
                         .as_array();
  // Of the first 30, the ten "other:" entries (0, 3 … 27) and the number at position 1 go, leaving
  // 19 ids from codex:2 to codex:29.
  EXPECT_EQ(kept.size(), 19u);
  EXPECT_EQ(kept.front(), "codex:2");
  EXPECT_EQ(kept.back(), "codex:29");

  // A single id stored as a string is not wrapped into a list; it gives an empty one.
  EXPECT_EQ(normalize_agent_memory_settings(
                js(R"({"selected_session_ids":"codex:1"})"))["selected_session_ids"],
            json::array());
}

// Under this fixture default_codex_root resolves to root()/home/.codex, as the first test checks.
class AgentMemorySettingsHome : public testing::DataFolderTest {};

TEST_F(AgentMemorySettingsHome, CodexRootDefaultsToHomeAndKeepsStoredPath) {
  const std::string home_codex = (root() / "home" / ".codex").string();
  EXPECT_EQ(default_codex_root(), home_codex);

  // An empty codex_root takes the default folder. Only the four settings keys remain, in this
  // order, with an empty last_sync.
  json::object settings = normalize_agent_memory_settings(js(R"({"codex_root":"","zz":1})"));
  EXPECT_EQ(json::serialize(settings),
            json::serialize(json::object{{"codex_root", home_codex},
                                         {"last_sync", ""},
                                         {"max_sessions", 30},
                                         {"selected_session_ids", json::array()}}));
  EXPECT_EQ(normalize_agent_memory_settings(js(R"({"codex_root":"/data/.codex"})"))["codex_root"],
            "/data/.codex");
  // A non-object gives all the defaults, codex_root included.
  EXPECT_EQ(normalize_agent_memory_settings(js("[1]"))["codex_root"], json::value(home_codex));

  // The Codex CLI's own setting of its folder wins over the home folder.
  setenv("CODEX_HOME", "/srv/codex-home", 1);
  EXPECT_EQ(default_codex_root(), "/srv/codex-home");
  EXPECT_EQ(normalize_agent_memory_settings(json::object())["codex_root"], "/srv/codex-home");
  // Removed again so that later tests see the home-folder default.
  unsetenv("CODEX_HOME");
}

// With HOME unset, the result is still an absolute path ending in /.codex. It is never "/.codex",
// which is what an empty home would produce.
TEST_F(AgentMemorySettingsHome, CodexRootWithoutHomeUsesTheAccount) {
  unsetenv("HOME");
  std::string root_path = default_codex_root();
  EXPECT_TRUE(root_path.starts_with("/")) << root_path;
  EXPECT_TRUE(root_path.ends_with("/.codex")) << root_path;
  EXPECT_NE(root_path, "/.codex");
  // Restores HOME for the tests that follow.
  setenv("HOME", (root() / "home").c_str(), 1);
}

// ---------------------------------------------------------------- All records

TEST(AssistantRecords, NormalisingTwiceChangesNothingAndInputStays) {
  const json::value stored = js(R"({
    "ai_config":{"provider":"Anthropic","temperature":"1.25","base_url":" u ","x":1},
    "history":[{"role":"user","text":"  q  ","attachments":[1,{"name":"n","data":"d"}]},
               {"role":"assistant","text":"a","id":"k"}],
    "memories":[{"provider":"codex","title":" t ","x":2,"messages":[
      {"role":"user","text":"token = abcdefgh\n\n\n\nend"},{"role":"assistant","text":"ok"}]}],
    "settings":{"max_sessions":"7","selected_session_ids":["codex:a",1],"codex_root":"/c"}
  })");
  // A copy taken before any normalising, compared against at the end.
  const json::value copy = stored;
  const json::object& in = stored.as_object();

  json::object config = normalize_ai_config(in.at("ai_config"));
  EXPECT_EQ(json::serialize(normalize_ai_config(config)), json::serialize(config));
  json::array history = normalize_copilot_history(in.at("history"));
  EXPECT_EQ(json::serialize(normalize_copilot_history(history)), json::serialize(history));
  json::array memories = normalize_agent_memories(in.at("memories"));
  EXPECT_EQ(json::serialize(normalize_agent_memories(memories)), json::serialize(memories));
  json::object settings = normalize_agent_memory_settings(in.at("settings"));
  EXPECT_EQ(json::serialize(normalize_agent_memory_settings(settings)), json::serialize(settings));

  EXPECT_EQ(json::serialize(stored), json::serialize(copy));
}

}  // namespace
}  // namespace quillmoor::notebook
