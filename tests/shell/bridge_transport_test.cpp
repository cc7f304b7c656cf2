// Page calls carried to workers and answered on the main thread.
#include "shell/bridge_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/user_error.h"

namespace quillmoor::shell {
namespace {

using namespace std::chrono_literals;

// Stands in for the window's main loop: tasks queue up until the test runs them.
class FakeMainLoop {
 public:
  // The returned poster only queues tasks; nothing runs until run_until takes each task on the
  // test's thread, which plays the main thread.
  BridgeTransport::PostToMain poster() {
    return [this](std::function<void()> task) {
      std::lock_guard guard(mutex_);
      tasks_.push_back(std::move(task));
      wake_.notify_all();
    };
  }
  // Runs queued tasks until `done` holds; false when the deadline passes first.
  bool run_until(const std::function<bool()>& done) {
    // The deadline covers the whole wait, not each task, so a call that never answers fails the
    // test within 30 seconds instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The lock is released before the task runs, so a task can post further tasks without
        // deadlocking.
        if (!wake_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

// Collects answers by tag and records whether every one came on the thread that built this object.
struct Answers {
  std::map<std::string, std::vector<CallOutcome>> by_tag;
  std::thread::id main = std::this_thread::get_id();
  bool all_on_main = true;
  BridgeTransport::Answer for_tag(const std::string& tag) {
    return [this, tag](const CallOutcome& outcome) {
      all_on_main = all_on_main && std::this_thread::get_id() == main;
      by_tag[tag].push_back(outcome);
    };
  }
};

// Gives one success, a throw of a value that is not an exception, and a UserError, so each of the
// transport's error paths is exercised.
json::value echo_or_fail(const std::string& name, const json::array& args) {
  if (name == "echo") return json::object{{"args", args}};
  // A thrown int carries no message, so the case expects the transport's generic failure text
  // rather than anything from the call.
  if (name == "odd") throw 42;
  throw UserError("未知的桥接调用：" + name);
}

TEST(BridgeTransport, EveryMessageGetsExactlyOneAnswer) {
  struct Case {
    std::string message;
    bool ok;
    std::string want;  // result JSON or error message
  };
  const std::vector<Case> cases = {
      {R"({"call":"echo","args":[1,"二",null]})", true, R"({"args":[1,"二",null]})"},
      {R"({"call":"echo"})", true, R"({"args":[]})"},
      {R"({"call":"nope","args":[]})", false, "未知的桥接调用：nope"},
      {R"({"call":"odd","args":[]})", false, "桥接调用失败"},
      {R"({"args":[]})", false, "请求缺少调用名称"},
      {R"({"call":"echo","args":{"a":1}})", false, "调用参数必须是数组"},
      {R"(["echo"])", false, "请求必须是 JSON 对象"},
      {"not json", false, "请求必须是 JSON 对象"},
  };
  FakeMainLoop loop;
  core::WorkerPool workers(4, 0);  // finished before the loop goes
  BridgeTransport transport(echo_or_fail, loop.poster(), workers);
  Answers answers;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    transport.submit(cases[i].message, answers.for_tag(std::to_string(i)));
  }
  // Stops once every case has at least one answer; the size check below then catches any case
  // answered twice.
  ASSERT_TRUE(loop.run_until([&] { return answers.by_tag.size() == cases.size(); }));
  EXPECT_TRUE(answers.all_on_main);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::vector<CallOutcome>& got = answers.by_tag[std::to_string(i)];
    ASSERT_EQ(got.size(), 1u) << cases[i].message;
    EXPECT_EQ(got[0].ok, cases[i].ok) << cases[i].message;
    EXPECT_EQ(got[0].ok ? got[0].result_json : got[0].error, cases[i].want) << cases[i].message;
  }
}

TEST(BridgeTransport, SlowCallHoldsUpNeitherTheLoopNorOtherCalls) {
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool released = false;
  // The slow call blocks its worker until the test opens the gate; every other call returns its
  // first argument, or its name when it has none.
  auto dispatch = [&](const std::string& name, const json::array& args) -> json::value {
    if (name == "slow") {
      std::unique_lock lock(gate_mutex);
      gate.wait(lock, [&] { return released; });
    }
    return args.empty() ? json::value(name) : args[0];
  };
  FakeMainLoop loop;
  // Enough workers that the blocked slow call leaves others free for the twenty fast calls.
  core::WorkerPool workers(32, 0);  // finished before the loop goes
  BridgeTransport transport(dispatch, loop.poster(), workers);
  Answers answers;
  transport.submit(R"({"call":"slow","args":[]})", answers.for_tag("slow"));
  for (int i = 0; i < 20; ++i) {
    transport.submit(R"({"call":"fast","args":[)" + std::to_string(i) + "]}",
                     answers.for_tag(std::to_string(i)));
  }
  // All the fast answers arrive while the slow call is still held, so one blocked worker holds up
  // neither the loop nor the other calls.
  ASSERT_TRUE(loop.run_until([&] { return answers.by_tag.size() == 20; }));
  EXPECT_FALSE(answers.by_tag.contains("slow"));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(answers.by_tag[std::to_string(i)].at(0).result_json, std::to_string(i));
  }
  {
    std::lock_guard guard(gate_mutex);
    // Set under the mutex so the waiting worker cannot miss the change between its check and its
    // wait.
    released = true;
  }
  gate.notify_all();
  ASSERT_TRUE(loop.run_until([&] { return answers.by_tag.contains("slow"); }));
  // The slow call had no args, so dispatch returned its name, which comes back serialised as a
  // JSON string.
  EXPECT_EQ(answers.by_tag["slow"].at(0).result_json, R"("slow")");
  EXPECT_TRUE(answers.all_on_main);
}

}  // namespace
}  // namespace quillmoor::shell
