// The saved form of a notebook is a fixed point: normalising and writing what a
// save wrote gives the same bytes again. Checked on rules that once needed a
// second pass, and on generated documents full of aliases, blanks, wrong kinds
// and texts that end at a cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/json_rules.h"
#include "notebook/data_store.h"
#include "notebook/document.h"
#include "notebook/records.h"
#include "support/test_support.h"

namespace quillmoor::notebook {
namespace {

using quillmoor::testing::js;
using quillmoor::testing::TempDir;

// What a save writes for `document`, its save time fixed so that two saves compare.
std::string saved_form(const json::value& document) {
  // normalize_document takes any JSON value and returns an object, so a stored scalar or array
  // also gets a full saved form here.
  json::object snapshot = normalize_document(document);
  snapshot["last_saved"] = "2026-07-31 18:30:00";
  // The indented text is what gets compared, so key order and the way each number is written
  // count, not only the values.
  return core::to_json_indented(snapshot);
}

// The bytes of the save after the one that wrote `first`.
std::string saved_again(const std::string& first) { return saved_form(*core::parse_json(first)); }

// Each case gives stored JSON, a JSON Pointer into the normalised document and the string expected
// there. One call to normalize_document must already give that value, and the saved form must then
// reproduce itself.
TEST(SavedForm, RulesThatOnceTookTwoPassesSettleInOne) {
  // 2983 letters, a blank, sk- and 13 more letters make exactly 3000 characters. A cut at 3000
  // therefore drops the trailing CJK character that kept the run from being a key. The expected
  // text shows redaction then applying to what the cut left.
  const std::string long_a(2983, 'a');
  // stored is raw JSON text; pointer both locates the checked value and labels a failing case in
  // the test output.
  struct Case {
    std::string stored;
    std::string pointer;
    std::string want;
  };
  // The first cases hold blanks, among them an ideographic space, where a default or alias takes
  // over: a blank user name gets the default name, a blank base_url and model get the provider's
  // defaults, and a blank task title takes the trimmed text. The long runs sit one character under
  // a limit, followed by a blank and a tail. For example, 19999 letters plus ' tail', cut at
  // 20000, leave 19999 letters and a blank, and trimming drops the blank.
  const std::vector<Case> cases = {
      {R"({"user":{"name":" \u3000 "}})", "/user/name", "Quillmoor打工人"},
      {R"({"ai_config":{"provider":"anthropic","base_url":"  ","model":"\t"}})",
       "/ai_config/base_url", "https://api.anthropic.com"},
      {R"({"ai_config":{"provider":"ollama","model":" \n"}})", "/ai_config/model", "qwen3:8b"},
      {R"({"projects":[{"tasks":[{"title":"  ","text":" 旧标题 "}]}]})",
       "/projects/0/tasks/0/title", "旧标题"},
      {R"({"copilot_history":[{"role":"user","text":")" + std::string(19999, 'q') + " tail\"}]}",
       "/copilot_history/0/text", std::string(19999, 'q')},
      {R"({"agent_memories":[{"provider":"codex","title":")" + std::string(159, 't') +
           R"( x","messages":[{"role":"user","text":"hi"}]}]})",
       "/agent_memories/0/title", std::string(159, 't')},
      // The cut ends in a blank.
      {R"({"agent_memories":[{"provider":"codex","title":"m","messages":[{"role":"user","text":")" +
           std::string(2999, 'm') + R"( end"}]}]})",
       "/agent_memories/0/messages/0/text", std::string(2999, 'm')},
      // Removing the inner block joins the halves of an outer one.
      {R"({"agent_memories":[{"provider":"codex","title":"m","messages":[{"role":"user","text":)"
       R"("<codex_<codex_delegation>a</codex_delegation>delegation>b</codex_delegation>kept"}]}]})",
       "/agent_memories/0/messages/0/text", "kept"},
      // A key whose run goes on into a letter is no key until the cut ends it.
      {R"({"agent_memories":[{"provider":"codex","title":"m","messages":[{"role":"user","text":")" +
           long_a + " sk-" + std::string(13, 'k') + R"(中"}]}]})",
       "/agent_memories/0/messages/0/text", long_a + " [已隐藏敏感信息]"},
  };
  for (const Case& c : cases) {
    const json::value stored = js(c.stored);
    // A rule that settles only on a second pass would show an intermediate value here, such as the
    // trailing blank left by a cut.
    json::value once = normalize_document(stored);
    EXPECT_EQ(once.at_pointer(c.pointer), json::value(c.want)) << c.pointer;
    const std::string first = saved_form(stored);
    // The first save is parsed and saved again; equal strings mean normalising a saved form
    // changes nothing, down to key order and number text.
    EXPECT_EQ(saved_again(first), first) << c.pointer;
  }
}

// Documents made of the fields we know, their aliases and strangers, each value
// of a random kind, with texts made of blanks, keywords of the rules and long
// runs that end where a rule cuts.
class DocumentGenerator {
 public:
  // The same seed yields the same sequence of documents within one build, so a failing index can
  // be generated again.
  explicit DocumentGenerator(unsigned seed) : rng_(seed) {}

  // One document in five is a random value of depth 2, which may be a scalar, array or object
  // rather than a notebook. The others hold about 60% of the listed fields, in shuffled order.
  json::value document() {
    // Keys with no branch in field(), such as memo, theme, last_saved and custom, get an arbitrary
    // value up to three levels deep.
    static const std::vector<std::string> kFields = {"schema_version",
                                                     "user",
                                                     "memo",
                                                     "todos",
                                                     "work_records",
                                                     "projects",
                                                     "last_saved",
                                                     "always_on_top",
                                                     "theme",
                                                     "images",
                                                     "focus_sessions",
                                                     "work_status_images",
                                                     "copilot_history",
                                                     "agent_memories",
                                                     "agent_memory_settings",
                                                     "ai_config",
                                                     "work_status_options",
                                                     "last_filter",
                                                     "custom"};
    if (chance(20)) return value(2);
    json::object doc;
    for (const std::string& key : pick(kFields)) doc[key] = field(key);
    return doc;
  }

 private:
  // rng_() % 100 falls in 0..99, so chance(0) is never true and chance(100) always is.
  bool chance(unsigned percent) { return rng_() % 100 < percent; }
  // Returns a value in 0..n-1. n must be nonzero, which every caller here ensures.
  std::size_t below(std::size_t n) { return rng_() % n; }

  // Each key is kept with a 60% chance and the kept ones are shuffled, so both which fields appear
  // and their stored order vary between draws.
  std::vector<std::string> pick(const std::vector<std::string>& keys) {
    std::vector<std::string> chosen;
    for (const std::string& key : keys) {
      if (chance(60)) chosen.push_back(key);
    }
    std::shuffle(chosen.begin(), chosen.end(), rng_);
    return chosen;
  }

  // Joins zero to three random pieces. The result is empty whenever the count is zero or only
  // empty pieces are drawn, and neighbouring pieces can form or break up a pattern.
  std::string text() {
    // The pieces mix blanks, values the record rules recognise or nearly recognise by case or a
    // trailing blank, numbers written as text, redaction patterns, block tags and the reviewing
    // prefix.
    static const char* const kPieces[] = {
        "",
        " ",
        "\u3000",
        "\t",
        "\n\n\n\n",
        "a",
        "中文",
        " x ",
        "completed",
        "高",
        "进行中",
        "daily",
        "codex:1",
        "user",
        "42",
        " 7 ",
        "-3",
        "2.5",
        "openai",
        "OpenAI ",
        "HIGH",
        "sk-abcdefghijklmnop",
        "password: abcdefgh",
        "Bearer abcdefghijklmnop",
        "<codex_delegation>",
        "</codex_delegation>",
        "<in-app-browser-context x>",
        "</in-app-browser-context>",
        "you are reviewing an action proposed by another codex agent"};
    std::string out;
    for (std::size_t n = below(4); n > 0; --n) out += kPieces[below(std::size(kPieces))];
    return out;
  }

  // A run of `limit` characters, give or take two, with blanks and a key near the cut.
  std::string long_text(std::size_t limit) {
    // limit - 3 + below(5) gives limit-3 to limit+1 copies of one fill character. With limit 160
    // that is 157 to 161 letters or blanks, so the cut lands just before, on or just after the
    // start of the tail. limit must be at least 3, or the subtraction wraps around.
    std::string out(limit - 3 + below(5), chance(50) ? 'a' : ' ');
    // The key-shaped tail ends in a CJK character, which keeps it from matching unless a cut
    // removes that character. The other tail ends in two blanks and a letter, so a cut can leave
    // trailing blanks for trimming.
    return out + (chance(50) ? " sk-abcdefghijklmn中" : "  x");
  }

  // below(9) chooses among nine outcomes and the four unlisted ones give text, so strings are the
  // most frequent scalar.
  json::value scalar() {
    switch (below(9)) {
      case 0:
        return nullptr;
      case 1:
        return chance(50);
      case 2:
        return static_cast<std::int64_t>(below(7)) - 3;
      case 3:
        // The largest unsigned 64-bit value, which no signed 64-bit integer can hold.
        return static_cast<std::uint64_t>(18446744073709551615ull);
      case 4:
        // Includes negative zero, a very large value, a small fraction and an integral 3.0, so
        // numbers must keep their written form through a save.
        return std::vector<double>{0.5, -0.0, 1e300, 2.7, -2.7, 1e-5, 3.0}[below(7)];
      default:
        return json::value(text());
    }
  }

  // Depth 0 always yields a scalar. Above it, 70% are scalars and the rest split evenly between
  // arrays and objects of up to three members one level shallower, so value(3) nests at most three
  // containers.
  json::value value(int depth) {
    if (depth <= 0 || chance(70)) return scalar();
    if (chance(50)) {
      json::array items;
      for (std::size_t n = below(4); n > 0; --n) items.push_back(value(depth - 1));
      return items;
    }
    json::object obj;
    // Object keys come from text(), so they may be empty, blank or look like pattern fragments.
    for (std::size_t n = below(4); n > 0; --n) obj[text()] = value(depth - 1);
    return obj;
  }

  // One record in twenty is a bare scalar. Otherwise it is a random subset of the keys with values
  // from member(), plus, one time in five, a stray key from text() holding a value of depth 2.
  json::value record(const std::vector<std::string>& keys) {
    if (chance(5)) return scalar();
    json::object rec;
    for (const std::string& key : pick(keys)) rec[key] = member(key);
    if (chance(20)) rec[text()] = value(2);
    return rec;
  }

  json::value records(const std::vector<std::string>& keys, std::size_t most) {
    // One list in ten is replaced by a value of depth 1, which may be a scalar, an array or an
    // object; otherwise the list holds 0 to `most` records.
    if (chance(10)) return value(1);
    json::array items;
    for (std::size_t n = below(most + 1); n > 0; --n) items.push_back(record(keys));
    return items;
  }

  // Shapes values by key: nested task and message lists, list fields holding mostly strings, a
  // role that is one of two expected values 80% of the time, and provider names differing in case.
  // Any key not handled here gets a scalar 75% of the time and a depth-2 value otherwise.
  json::value member(const std::string& key) {
    if (key == "tasks") {
      return records({"id", "title", "text", "done", "status", "order", "completed_at"}, 4);
    }
    if (key == "messages") return records({"role", "text", "created_at"}, 4);
    if (key == "attachments" || key == "tags" || key == "milestones" ||
        key == "selected_session_ids") {
      json::array items;
      for (std::size_t n = below(5); n > 0; --n)
        items.push_back(chance(30) ? value(1) : json::value(text()));
      return chance(85) ? json::value(items) : value(1);
    }
    if (key == "role") return json::value(chance(80) ? (chance(50) ? "user" : "assistant") : "x");
    if (key == "provider" && chance(50)) return json::value(chance(50) ? "codex" : "Ollama");
    // The long texts sit at the limits seen in the cut cases above: 3000 or 20000 characters for
    // texts, 160 for titles and names.
    if (chance(8)) {
      if (key == "text") return json::value(long_text(chance(50) ? 3000 : 20000));
      if (key == "title" || key == "name") return json::value(long_text(160));
    }
    return chance(75) ? scalar() : value(2);
  }

  // Gives each listed top-level field the keys its records may carry, aliases included. user,
  // agent_memory_settings and ai_config are single records, the list fields come from records()
  // with a small maximum, and every other key gets a value up to depth 3.
  json::value field(const std::string& key) {
    if (key == "user") return record({"id", "name", "avatar", "created_at", "updated_at"});
    if (key == "todos") {
      return records({"id", "_id", "title", "text", "status", "done", "priority", "created_at",
                      "completed_at", "done_at", "order", "note", "remind_at", "reminded", "repeat",
                      "tags", "pinned", "project_id"},
                     4);
    }
    if (key == "work_records") {
      return records({"id", "content", "created_at", "updated_at", "time", "tags", "category",
                      "project_id", "project", "attachments", "ai_analysis"},
                     3);
    }
    if (key == "projects") {
      return records(
          {"id", "name", "description", "goal", "target", "progress", "tasks", "taskCount",
           "milestones", "milestoneCount", "deadline", "status", "created_at", "updated_at"},
          3);
    }
    if (key == "copilot_history") {
      return records({"id", "role", "text", "createdAt", "context", "hidden", "attachments"}, 4);
    }
    if (key == "agent_memories") {
      return records({"id", "provider", "title", "workspace", "source_path", "started_at",
                      "updated_at", "imported_at", "messages"},
                     3);
    }
    if (key == "agent_memory_settings") {
      return record({"codex_root", "last_sync", "max_sessions", "selected_session_ids"});
    }
    if (key == "ai_config") {
      return record({"provider", "base_url", "model", "temperature", "reasoning_effort",
                     "api_key_ciphertext", "api_key"});
    }
    return value(3);
  }

  // One engine feeds every draw, so the order of calls fixes which document a seed yields; adding
  // or moving a draw changes every document after it.
  std::mt19937 rng_;
};

// ASSERT_EQ stops at the first mismatch and prints the stored document compactly; together with
// the index, that lets the case be reproduced.
TEST(SavedForm, SavingWhatASaveWroteChangesNoByte) {
  DocumentGenerator generate(20260731);
  for (int i = 0; i < 3000; ++i) {
    const json::value stored = generate.document();
    const std::string first = saved_form(stored);
    const std::string second = saved_again(first);
    ASSERT_EQ(second, first) << "document " << i << ": " << core::to_json_compact(stored);
  }
}

// A file's document is normalised record by record as it is read; the result and
// whether anything changed must be what the whole rule gives.
TEST(SavedForm, ReadingTakesTheDocumentApartToTheSameResult) {
  DocumentGenerator generate(1207);
  for (int i = 0; i < 1500; ++i) {
    const json::value stored = generate.document();
    // normalize_read_document takes an object, so the scalar and array documents the generator
    // sometimes draws are skipped.
    if (!stored.is_object()) continue;
    bool changed = false;
    const json::object read = normalize_read_document(stored.get_object(), changed);
    // changed must be set exactly when the read result differs in value from the stored document,
    // as json_equal judges it.
    EXPECT_EQ(changed, !core::json_equal(read, stored)) << i;

    // Parsing the saved text gives what a later read of the file would see.
    const json::value saved = *core::parse_json(saved_form(stored));
    // The flag starts true, so the check passes only if the call clears it rather than leaving it
    // untouched.
    bool changed_again = true;
    const json::object reread = normalize_read_document(saved.get_object(), changed_again);
    EXPECT_FALSE(changed_again) << i;
    // Compared as indented text so key order counts: reading a saved form must hand it back
    // unchanged.
    ASSERT_EQ(core::to_json_indented(reread), core::to_json_indented(saved))
        << "document " << i << ": " << core::to_json_compact(stored);
  }
}

// A stored record is kept as read only when it would be written as its
// normalised form is: an order of 3.0 is the same number, not the same text.
TEST(SavedForm, ReadingKeepsOnlyRecordsWrittenAsTheirNormalisedForm) {
  json::object todo = normalize_todo(js(R"({"id": "t1", "text": "写周报", "order": 3,
                                            "created_at": "2026-07-31 09:00:00"})"),
                                     0);
  json::object stored = normalize_document(js(R"({"todos": []})"));
  stored["todos"].as_array().push_back(todo);
  stored["todos"].as_array()[0].as_object()["order"] = 3.0;
  bool changed = true;
  const json::object read = normalize_read_document(stored, changed);
  EXPECT_FALSE(changed);  // the same data: no migration save for it
  EXPECT_EQ(core::to_json_compact(read.at("todos")), core::to_json_compact(json::array{todo}));
}

// Each round uses a fresh temporary directory, so the store starts without a file.
TEST(SavedForm, StoreFindsNothingToMigrateInWhatItSaved) {
  DocumentGenerator generate(7);
  for (int i = 0; i < 20; ++i) {
    TempDir tmp;
    JsonDataStore store(tmp.path() / "notes.json", tmp.path() / "backups");
    json::value stored = generate.document();
    // save takes an object, so a non-object draw goes in through object_or_empty.
    json::object document = core::object_or_empty(stored);
    // save writes the saved form back into document. That is why document can be compared with
    // what load returns and can lend its last_saved below.
    store.save(document, false);
    const std::string written = *core::try_read_file(tmp.path() / "notes.json");
    EXPECT_EQ(store.load(), document) << i;
    // Equal bytes after load show that reading what was saved triggered no migration save.
    EXPECT_EQ(*core::try_read_file(tmp.path() / "notes.json"), written) << i;
    // What save handed back is saved again as is, to the same bytes.
    json::object again = document;
    // The next two checks show that save_saved_form writes the document as given, apart from its
    // save time.
    store.save_saved_form(again, false);
    const std::string rewritten = *core::try_read_file(tmp.path() / "notes.json");
    EXPECT_EQ(rewritten, core::to_json_indented(again)) << i;
    // With the first save's last_saved copied back, the text must equal the first file, so
    // last_saved is the only difference between the two saves.
    again["last_saved"] = document["last_saved"];
    EXPECT_EQ(core::to_json_indented(again), written) << i;
  }
}

TEST(SavedForm, DebugBuildsRefuseADocumentOutsideItsSavedForm) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check runs in debug builds";
#endif
  TempDir tmp;
  JsonDataStore store(tmp.path() / "notes.json", tmp.path() / "backups");
  // load on an empty directory is expected to create notes.json, since its bytes are read right
  // after.
  json::object document = store.load();
  document["todos"] = json::array{json::object{{"text", "没有规范化的任务"}}};
  const std::string before = *core::try_read_file(tmp.path() / "notes.json");
  EXPECT_THROW(store.save_saved_form(document, false), std::logic_error);
  EXPECT_EQ(*core::try_read_file(tmp.path() / "notes.json"), before);
}

}  // namespace
}  // namespace quillmoor::notebook
