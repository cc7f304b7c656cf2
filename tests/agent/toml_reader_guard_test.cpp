#include "agent/toml_reader_guard.h"

#include <gtest/gtest.h>

#include "agent/agent_config.h"

namespace quillmoor::agent {
namespace {

// Non-ASCII text where TOML allows it reads as written, including right after
// a line-ending backslash, where it reaches the reader as an escape.
TEST(TomlReaderGuard, NonAsciiTextReadsWhereTomlAllowsIt) {
  struct Case {
    const char* toml;
    const char* want;
  } cases[] = {
      {"# 说明：模型设置。\nv = \"你好，世界。\" # 注释、尾注\n", "你好，世界。"},
      {"v = '、。路径'\n", "、。路径"},
      {"v = [\n  \"一\", # 注释\n  '二',\n]\nw = 1\n", nullptr},
      {"v = { a = \"甲\", \"键\" = '乙' }\n", nullptr},
      {"[\"表\".'子']\nv = \"值\"\n", nullptr},
      {"v = '''\n第一行\n第二行'''\n", "第一行\n第二行"},
      {"v = \"\"\"说明\\\n    。继续\"\"\"\n", "说明。继续"},
      {"v = \"\"\"a\\   \r\n\r\n  é\\\n 😀\"\"\"\n", "aé😀"},
      {"v = \"\"\"引号\\\"。\"\"\"\n", "引号\"。"},
      {"v = \"\"\"两个引号\"\"。\"\"\"\"\"\n", "两个引号\"\"。\"\""},
      {"v = '''a\\\n。'''\n", "a\\\n。"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_agent_toml(c.toml);
    ASSERT_TRUE(parsed.has_value()) << c.toml;
    if (c.want != nullptr) {
      EXPECT_EQ(parsed->as_object().at("v").as_string(), c.want) << c.toml;
    }
  }
}

// Non-ASCII text where TOML forbids it is refused before the reader sees it.
TEST(TomlReaderGuard, NonAsciiTextWhereTomlForbidsItIsRefused) {
  for (const char* toml : {
           "temperature = 0.7é\n",
           "temperature = 3'C:\\工作'\n",
           "v = [1, 2'。']\n",
           "v = { a = true'é' }\n",
           "model = gpt。\n",
           "键 = 1\n",
           "[模型]\n",
           "d = 1979-05-27Tɰ\n",
           "v = \"\"\"a\\é\"\"\"\n",
           "v = \"\"\"a\\  。\n\"\"\"\n",
       }) {
    EXPECT_FALSE(toml_text_for_reader(toml).has_value()) << toml;
    EXPECT_FALSE(parse_agent_toml(toml).has_value()) << toml;
  }
}

TEST(TomlReaderGuard, AsciiTextPassesUnchanged) {
  const char* toml = "a = \"x\\\\\"\nb = \"\"\"\\\n  y\"\"\"\n# \"not a string\n";
  EXPECT_EQ(toml_text_for_reader(toml), toml);
}

}  // namespace
}  // namespace quillmoor::agent
