// The assistant's conversations: each with its own history kept beside the
// notebook, the current one's plain history in the notebook.
#include <gtest/gtest.h>

#include "core/json_rules.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;
using quillmoor::testing::read_text;

// Every test starts from a notebook whose copilot_history holds one question and one answer; these
// become the first conversation.
class ConversationCallsTest : public WindowedBridgeTest {
 protected:
  void SetUp() override {
    WindowedBridgeTest::SetUp();
    start(js(R"({"copilot_history": [
        {"id": "m1", "role": "user", "text": "周报怎么写", "createdAt": "2026-12-01 09:00:00"},
        {"id": "m2", "role": "assistant", "text": "先列完成的事", "createdAt": "2026-12-01 09:00:05"}]})")
              .as_object());
  }
  // Wraps state_call, asserts ok, and names the call in any failure so a broken step is easy to
  // find.
  json::object ok(const std::string& name, json::array args = {}) {
    json::object answer = state_call(name, std::move(args));
    EXPECT_EQ(answer.at("ok"), true) << name << " " << answer;
    return answer;
  }
  json::array history() { return saved_document().at("copilot_history").as_array(); }
  // Drops the bridge and opens a new one on the same locations with the same window, so only what
  // was written to disk survives.
  void restart() {
    api_.reset();
    api_ = std::make_unique<DesktopApi>(locations_);
    api_->bind_window(window_);
  }
};

// Builds a message whose id is taken from its text, e.g. text "好的" gives id "id-好的". The extra
// fields add keys or overwrite existing ones.
json::object message(const char* role, const char* text, json::object extra = {}) {
  json::object out{{"id", std::string("id-") + text},
                   {"role", role},
                   {"text", text},
                   {"createdAt", "2026-12-17 10:00:00"}};
  for (auto& field : extra) out[field.key()] = field.value();
  return out;
}

TEST_F(ConversationCallsTest, TheFirstConversationIsTheNotebooksHistory) {
  const json::object listed = ok("list_conversations");
  const json::array& items = listed.at("items").as_array();
  ASSERT_EQ(items.size(), 1u);
  // The title is taken from the first user message's text.
  EXPECT_EQ(items[0].at("title"), "周报怎么写");
  EXPECT_EQ(items[0].at("message_count"), 2);
  // current is the id of the only conversation.
  EXPECT_EQ(listed.at("current"), items[0].at("id"));
  const json::object current = ok("get_conversation").at("conversation").as_object();
  EXPECT_EQ(current.at("messages").as_array().size(), 2u);
}

TEST_F(ConversationCallsTest, EachConversationKeepsItsRichRecordAcrossARestart) {
  const std::string first(ok("list_conversations").at("current").as_string());
  const json::object made = ok("create_conversation");
  const std::string second(made.at("current").as_string());
  EXPECT_NE(first, second);
  // A new conversation becomes current, so the notebook's plain history is now empty.
  EXPECT_EQ(history(), json::array());

  // About 300 KiB of base64, large enough to pass the stored preview limit, unlike the
  // two-character "AA" image.
  const std::string big = "data:image/png;base64," + std::string(300 * 1024, 'A');
  json::array rich{
      message("user", "整理任务",
              {{"attachments",
                json::array{
                    json::object{{"name", "a.png"},
                                 {"type", "image/png"},
                                 {"data_url", "data:image/png;base64,AA"}},
                    json::object{{"name", "b.png"}, {"type", "image/png"}, {"data_url", big}}}}}),
      message("assistant", "好的",
              {{"cards", js(R"([{"id": "c1", "status": "done", "undoToken": "t-1"}])")},
               {"versions", js(R"([{"text": "旧回答"}])")}}),
      message("assistant", "", {{"phase", "failed"}, {"error", "无法连接模型服务"}})};
  const json::object saved =
      ok("save_conversation", {json::object{{"id", second}, {"messages", rich}}});
  // The saved conversation takes its title from the first user message.
  EXPECT_EQ(saved.at("title"), "整理任务");
  // The notebook keeps the plain history of the current conversation.
  ASSERT_EQ(history().size(), 2u);
  EXPECT_EQ(history()[1].at("text"), "好的");
  // Rich fields such as cards stay out of the notebook, and only two of the three messages reach
  // it.
  EXPECT_FALSE(history()[1].as_object().contains("cards"));

  restart();
  const json::object listed = ok("list_conversations");
  // The current conversation is remembered across the restart.
  EXPECT_EQ(listed.at("current"), json::value(second));
  EXPECT_EQ(listed.at("items").as_array()[0].at("id"), json::value(second));  // newest first
  const json::array kept =
      ok("get_conversation", {second}).at("conversation").at("messages").as_array();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1].at("cards"), rich[1].at("cards"));
  EXPECT_EQ(kept[1].at("versions"), rich[1].at("versions"));
  EXPECT_EQ(kept[2].at("error"), "无法连接模型服务");
  const json::array& pictures = kept[0].at("attachments").as_array();
  EXPECT_EQ(pictures[0].at("data_url"), "data:image/png;base64,AA");
  EXPECT_FALSE(pictures[1].as_object().contains("data_url"));  // past the preview limit
  EXPECT_EQ(pictures[1].at("name"), "b.png");

  // Opening the first puts its plain history back into the notebook.
  ok("open_conversation", {first});
  ASSERT_EQ(history().size(), 2u);
  EXPECT_EQ(history()[0].at("text"), "周报怎么写");
  // Saving a conversation that is not current leaves the notebook's history alone.
  ok("save_conversation", {json::object{{"id", second}, {"messages", json::array()}}});
  EXPECT_EQ(history()[0].at("text"), "周报怎么写");
}

TEST_F(ConversationCallsTest, RenameSearchAndDelete) {
  const std::string first(ok("list_conversations").at("current").as_string());
  const std::string second(ok("create_conversation").at("current").as_string());
  // The title is stored trimmed of its surrounding spaces and the newline.
  ok("rename_conversation", {second, "  Weekly 计划\n"});
  EXPECT_EQ(state_call("rename_conversation", {second, "  "}),
            (json::object{{"ok", false}, {"error", "对话标题不能为空"}}));
  // Search ignores case: "weekly" finds "Weekly 计划".
  const json::array found = ok("list_conversations", {"weekly"}).at("items").as_array();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("title"), "Weekly 计划");

  // A path-like id, an empty id and a well-formed but unknown id all get the same not-found error.
  for (const char* bad : {"../notes", "", "00000000-0000-0000-0000-000000000000"}) {
    EXPECT_EQ(state_call("open_conversation", {bad}).at("error"), "对话不存在") << bad;
  }

  // Deleting the current one opens the newest other; deleting the last leaves a new empty one.
  json::object after = ok("delete_conversation", {second});
  // After the current one is deleted, first becomes current and its two messages return to the
  // notebook.
  EXPECT_EQ(after.at("current"), json::value(first));
  EXPECT_EQ(history().size(), 2u);
  after = ok("delete_conversation", {first});
  ASSERT_EQ(after.at("items").as_array().size(), 1u);
  // The replacement conversation carries the default title.
  EXPECT_EQ(after.at("conversation").at("title"), "新对话");
  EXPECT_EQ(history(), json::array());
}

TEST_F(ConversationCallsTest, ExportWritesMarkdownWhereTheUserChooses) {
  const std::string id(ok("list_conversations").at("current").as_string());
  const fs::path target = root() / "导出.md";
  answer_dialog(target);
  // The answer gives only the file name, not the full path.
  EXPECT_EQ(ok("export_conversation", {id}).at("filename"), "导出.md");
  const std::string text = read_text(target);
  // rfind with position 0 checks that the text starts with the title heading.
  EXPECT_EQ(text.rfind("# 周报怎么写\n", 0), 0u) << text;
  EXPECT_NE(text.find("## 我 · 2026-12-01 09:00:00\n\n周报怎么写\n"), std::string::npos) << text;
  EXPECT_NE(text.find("## 小Quillmoor"), std::string::npos);
  // A null dialog answer reports cancelled with ok false rather than an error message.
  answer_dialog(json::value(nullptr));
  EXPECT_EQ(state_call("export_conversation", {id}),
            (json::object{{"ok", false}, {"cancelled", true}}));
}

}  // namespace
}  // namespace quillmoor::bridge
