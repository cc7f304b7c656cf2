// Numbers through the real program: a number too large for a double is refused
// where it comes in, and every other number is stored and answered exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "core/json_rules.h"
#include "host_runner.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

// Checks through the real program that a number beyond double range is refused where it enters,
// whether in a request or in a restored file. Every other number, such as 5e-324, -0.0 or a
// 20-digit integer, is kept with its exact text or bits. bits compares values by the 64 bits of
// their double, so -0.0 and 0.0 differ and no rounding slips past the comparison.
// NumberRangeHostTest reads notes.json back and looks in backups for a file whose name begins
// notes_corrupt_.
std::uint64_t bits(const json::value& number) {
  return std::bit_cast<std::uint64_t>(number.to_number<double>());
}

class NumberRangeHostTest : public HostTest {
 protected:
  json::object stored() const { return core::parse_json(read_text(data_file()))->as_object(); }
  bool has_corrupt_copy() const {
    fs::path dir = data_root() / "backups";
    if (!fs::exists(dir)) return false;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with("notes_corrupt_")) return true;
    }
    return false;
  }
};

TEST_F(NumberRangeHostTest, ARequestWithANumberTooLargeIsRefusedAndTheNotebookStaysReadable) {
  const json::value exact = *core::parse_json("-9129825.816118121");
  HostRun answers = step(
      {R"({"id": 1, "call": "update_settings", "args": [{"offwork_time": -9129825.816118121}]})",
       R"({"id": 2, "call": "update_settings", "args": [{"offwork_time": 1e400}]})",
       R"({"id": 1e400, "call": "get_state"})"});
  // No answer carries id 2, and the line whose id is 1e400 is answered under null as not JSON.
  EXPECT_EQ(answers.by_id.count("2"), 0u);
  EXPECT_EQ(answers.by_id["null"]["error"], "请求不是有效的 JSON");
  EXPECT_EQ(bits(answers.result("1").at("settings").at("offwork_time")), bits(exact));
  // The output carries the number's exact shortest text, not a rounded form.
  EXPECT_NE(answers.output.find("-9129825.816118121"), std::string::npos);

  ASSERT_TRUE(core::parse_json(read_text(data_file())).has_value());
  EXPECT_EQ(bits(stored().at("offwork_time")), bits(exact));

  // The next start reads the same notebook, with no damaged file to set aside.
  answers = step({R"({"id": 1, "call": "get_state"})"});
  EXPECT_EQ(bits(answers.result("1").at("settings").at("offwork_time")), bits(exact));
  EXPECT_FALSE(has_corrupt_copy());
}

TEST_F(NumberRangeHostTest, RestoreRefusesANumberTooLargeAndKeepsEveryOtherExactly) {
  fs::path too_large = root() / "too_large.json";
  write_text(too_large, "{\n  \"todos\": [],\n  \"reminders\": [1, 1e400]\n}");
  step({R"({"id": 1, "call": "add_todo", "args": [{"text": "留着"}]})"});
  const std::string before = read_text(data_file());
  HostRun answers = step({dialog_answer(too_large), R"({"id": 1, "call": "restore_data"})"});
  EXPECT_EQ(answers.by_id["1"]["error"], "无法读取数据文件：第 3 行，第 20 列的数字超出范围");
  // A refused restore leaves notes.json byte for byte as before.
  EXPECT_EQ(read_text(data_file()), before);

  fs::path exact = root() / "exact.json";
  write_text(exact,
             R"({"schema_version": 2, "reminders": [123456789.12345679, 5e-324, -0.0, 1e308,)"
             R"( 18446744073709551615, -9223372036854775808]})");
  answers = step({dialog_answer(exact), R"({"id": 1, "call": "restore_data"})"});
  ASSERT_TRUE(answers.result("1").is_object()) << core::to_json_compact(answers.by_id["1"]);
  // Integers past the int64 range and the lowest int64 keep their digits, -0.0 keeps its sign, and
  // 1e308 comes back written as 1e+308.
  EXPECT_EQ(core::to_json_compact(stored().at("reminders")),
            "[123456789.12345679,5e-324,-0.0,1e+308,18446744073709551615,-9223372036854775808]");
}

}  // namespace
}  // namespace quillmoor::shell
