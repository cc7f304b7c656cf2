/*
 * Checks that save_copilot_history normalises what it stores: text is trimmed, and the system-role
 * entry and the plain string are dropped. Saving and clearing both rewrite the notebook file
 * without adding a backup.
 */
#include <gtest/gtest.h>

#include "bridge/dispatch.h"
#include "bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;

TEST_F(BridgeTest, CopilotHistoryIsStoredNormalisedWithoutADatedBackup) {
  auto api = start_with({});
  const std::size_t backups = backup_count();
  EXPECT_EQ(dispatch(*api, "save_copilot_history",
                     js(R"([{"messages": [{"id": "m1", "role": "user", "text": " 你好 "},
                                          {"role": "system", "text": "x"}, "纯文本"]}])")
                         .as_array()),
            true);
  const json::value stored = dispatch(*api, "get_copilot_history", {});
  ASSERT_EQ(stored.as_array().size(), 1u);
  EXPECT_EQ(stored.as_array()[0].as_object().at("text"), "你好");
  EXPECT_EQ(saved_document()["copilot_history"], stored);
  // The backup count stays the same after the save, and after the clear below.
  EXPECT_EQ(backup_count(), backups);

  EXPECT_EQ(dispatch(*api, "clear_copilot_history", {}), true);
  EXPECT_EQ(dispatch(*api, "get_copilot_history", {}), json::array());
  EXPECT_EQ(saved_document()["copilot_history"], json::array());
  EXPECT_EQ(backup_count(), backups);
}

}  // namespace
}  // namespace quillmoor::bridge
