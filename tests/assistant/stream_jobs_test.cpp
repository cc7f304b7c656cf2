/*
 * Tests StreamJobBoard, which keeps the state of streamed answers under ids returned by start.
 * Pieces given to append are handed out once by the next poll, and describe sets the provider,
 * model and approval policy that polls report. The first finish call fixes the ending, which every
 * later poll repeats unchanged. start also drops finished jobs whose start time is more than
 * STREAM_JOB_KEEP_SECONDS before the time it is given.
 */
#include "assistant/stream_jobs.h"

#include <gtest/gtest.h>

namespace quillmoor::assistant {
namespace {

TEST(StreamJobBoard, PollsDeliverEachPieceOnceAndTheEndingForever) {
  StreamJobBoard board;
  // The id is 36 characters long and a stop flag exists as soon as the job starts; before describe
  // the reported approval policy is empty.
  const std::string id = board.start(1000);
  EXPECT_EQ(id.size(), 36u);
  ASSERT_TRUE(board.stop_flag(id));
  EXPECT_EQ(board.poll(id)->at("approval_policy"), "");
  board.describe(id, "always", "ollama", "qwen");
  board.append(id, "你好");
  // The empty piece adds no chunk, so the first poll sees exactly two.
  board.append(id, "");
  board.append(id, "，世界");
  json::object first = *board.poll(id);
  EXPECT_EQ(first.at("chunks"), (json::array{"你好", "，世界"}));
  EXPECT_EQ(first.at("done"), false);
  EXPECT_EQ(first.at("content"), "");
  EXPECT_EQ(first.at("provider"), "ollama");
  EXPECT_EQ(first.at("approval_policy"), "always");

  // Once the job is answered, a later append or finish_failed changes nothing: the next poll has
  // no chunks, no error and the answered content, and a further poll matches it field for field.
  board.finish_answered(id, "你好，世界", json::array{json::object{{"type", "search_web"}}});
  board.append(id, "too late");
  board.finish_failed(id, "also too late");
  json::object second = *board.poll(id);
  json::object third = *board.poll(id);
  EXPECT_EQ(second.at("chunks"), json::array());
  EXPECT_EQ(second.at("done"), true);
  EXPECT_EQ(second.at("error"), "");
  EXPECT_EQ(second.at("content"), "你好，世界");
  EXPECT_EQ(second.at("actions").as_array().size(), 1u);
  EXPECT_EQ(second, third);
  // cancel reports false once the job has finished, and an id start never returned polls as empty.
  EXPECT_FALSE(board.cancel(id));
  EXPECT_FALSE(board.poll("never-issued"));
}

TEST(StreamJobBoard, StoppingAndFailing) {
  StreamJobBoard board;
  const std::string stopped = board.start(1000);
  EXPECT_TRUE(board.cancel(stopped));
  // A failure after a stop counts as the stop.
  board.finish_failed(stopped, "连接被关闭");
  json::object state = *board.poll(stopped);
  EXPECT_EQ(state.at("cancelled"), true);
  EXPECT_EQ(state.at("error"), "");

  // Without a cancel, the failure message is reported as the error and cancelled stays false.
  const std::string failed = board.start(1000);
  board.finish_failed(failed, "模型服务返回错误");
  state = *board.poll(failed);
  EXPECT_EQ(state.at("cancelled"), false);
  EXPECT_EQ(state.at("error"), "模型服务返回错误");
}

// Starting at 1000 + STREAM_JOB_KEEP_SECONDS + 1 puts old_done one second past the limit, so it
// goes. old_running is as old but unfinished, and recent_done finished but started 500 later, so
// both stay. Those two plus the new job make three.
TEST(StreamJobBoard, OnlyFinishedJobsOlderThanTenMinutesArePrunedAtTheNextStart) {
  StreamJobBoard board;
  const std::string old_done = board.start(1000);
  const std::string old_running = board.start(1000);
  const std::string recent_done = board.start(1500);
  board.finish_cancelled(old_done);
  board.finish_cancelled(recent_done);
  EXPECT_TRUE(board.poll(old_done));  // still found until another start
  board.start(1000 + STREAM_JOB_KEEP_SECONDS + 1);
  EXPECT_FALSE(board.poll(old_done));
  EXPECT_TRUE(board.poll(old_running));
  EXPECT_TRUE(board.poll(recent_done));
  EXPECT_EQ(board.size(), 3u);
}

}  // namespace
}  // namespace quillmoor::assistant
