#include "assistant/chat_turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "core/user_error.h"
#include "support/event.h"

namespace quillmoor::assistant {
namespace {

using quillmoor::testing::Event;

// A turn whose model nobody could reach: a job that got as far as asking it
// would end failed, not stopped.
StreamTurn unreachable_turn() {
  return StreamTurn{
      json::object{{"provider", "ollama"}, {"base_url", "http://127.0.0.1:1"}, {"model", "m"}},
      json::array{json::object{{"role", "user"}, {"content", "你好"}}}, "prompt",
      json::object{{"approval_policy", "always"}}};
}

// What goes wrong while a turn is set up ends its job as a failing model request
// does: done, not stopped, with the failure's text.
TEST(ChatTurn, AFailingSetUpEndsTheJobWithItsMessage) {
  const struct {
    const char* name;
    std::function<StreamTurn()> set_up;
    const char* error;
  } cases[] = {
      {"refused", []() -> StreamTurn { throw UserError("工作区指令无法读取"); },
       "工作区指令无法读取"},
      {"system failure", []() -> StreamTurn { throw std::runtime_error("read SKILL.md: EIO"); },
       "read SKILL.md: EIO"},
  };
  for (const auto& c : cases) {
    auto board = std::make_shared<StreamJobBoard>();
    const std::string id = board->start(1000);
    run_copilot_stream(board, id, c.set_up);
    EXPECT_EQ(*board->poll(id), (json::object{{"chunks", json::array()},
                                              {"done", true},
                                              {"cancelled", false},
                                              {"error", c.error},
                                              {"actions", json::array()},
                                              {"content", ""},
                                              {"approval_policy", ""},
                                              {"provider", ""},
                                              {"model", ""}}))
        << c.name;
  }
}

TEST(ChatTurn, AJobStoppedBeforeItsWorkerRunsIsNeverSetUp) {
  core::WorkerPool workers(1, 0);
  Event busy, release;
  workers.submit([&] {
    busy.set();
    release.wait();
  });
  busy.wait();
  auto board = std::make_shared<StreamJobBoard>();
  const std::string id = board->start(1000);
  std::atomic<bool> set_up = false;
  start_stream_worker(
      board, id,
      [&] {
        set_up = true;
        return unreachable_turn();
      },
      workers);
  EXPECT_TRUE(board->cancel(id));
  release.set();
  workers.finish();
  EXPECT_FALSE(set_up);
  const json::object ended = *board->poll(id);
  EXPECT_EQ(ended.at("done"), true);
  EXPECT_EQ(ended.at("cancelled"), true);
  EXPECT_EQ(ended.at("error"), "");
}

}  // namespace
}  // namespace quillmoor::assistant
