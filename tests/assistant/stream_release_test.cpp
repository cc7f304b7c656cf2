#include "assistant/stream_release.h"

#include <gtest/gtest.h>

#include <vector>

#include "assistant/action_tags.h"

namespace quillmoor::assistant {
namespace {

struct Streamed {
  std::string shown;  // every piece released while streaming, joined
  std::string last;   // the piece released at the end
};

Streamed stream(const std::vector<std::string>& pieces) {
  StreamRelease release;
  Streamed out;
  for (const std::string& piece : pieces) out.shown += release.feed(piece);
  out.last = release.last_piece(extract_agent_actions(release.raw()).text);
  return out;
}

const std::string kTag =
    R"(<quillmoor_action>{"type":"create_task","title":"写周报"}</quillmoor_action>)";

TEST(StreamRelease, NothingOfATagIsEverShown) {
  struct Case {
    std::vector<std::string> pieces;
    std::string shown;
    std::string last;
  } cases[] = {
      // No tag: all but the last 18 characters flow, the rest comes at the end.
      {{"你好，这是一个没有标签的回答，", "到这里结束。"},
       "你好，",
       "这是一个没有标签的回答，到这里结束。"},
      // The opening tag split across pieces.
      {{"先说明。<quillmoor_ac",
        "tion>{\"type\":\"create_task\",\"title\":\"写周报\"}</quillmoor_action>"},
       "先说明。",
       ""},
      {{"前面的说明文字足够长足够长足够长足够长了。", kTag, "之后的文字"},
       "前面的说明文字足够长足够长足够长足够长了。",
       "之后的文字"},
      // Capitals stop the release just the same.
      {{"前面的说明文字足够长足够长足够长足够长了。<QUILLMOOR_ACTION>{}</QUILLMOOR_ACTION>"},
       "前面的说明文字足够长足够长足够长足够长了。",
       ""},
      // Only a tag: nothing while streaming, the ready text at the end.
      {{kTag}, "", std::string(ACTIONS_READY_TEXT)},
  };
  for (const auto& c : cases) {
    const Streamed got = stream(c.pieces);
    EXPECT_EQ(got.shown, c.shown) << c.pieces.front();
    EXPECT_EQ(got.last, c.last) << c.pieces.front();
  }
}

TEST(StreamRelease, HoldsBackAsManyCharactersAsTheOpeningTag) {
  StreamRelease release;
  const std::string text = "一二三四五六七八九十一二三四五六七八九十";  // 20 characters
  EXPECT_EQ(release.feed(text), "一二");
  EXPECT_EQ(release.feed("ab"), "三四");
  EXPECT_EQ(release.last_piece(text + "ab"), "五六七八九十一二三四五六七八九十ab");
}

TEST(StreamRelease, AStrayClosingTagLeavesOnlyTheFinalContent) {
  StreamRelease release;
  std::string shown = release.feed(
      "开头</quillmoor_action>这里有足够长的文字，足够长的文字，还有更多更多更多的文字。");
  EXPECT_NE(shown.find("</quillmoor_action>"), std::string::npos);
  EXPECT_EQ(release.last_piece(extract_agent_actions(release.raw()).text), "");
}

}  // namespace
}  // namespace quillmoor::assistant
