// Starting a streamed answer in process, against the Ollama-format fake: the job
// is answered at once and its prompt is built on its worker, so neither waits
// for the notebook, and a stop before the prompt is ready never reaches the model.
#include <gtest/gtest.h>

#include <thread>

#include "ai/fake_provider.h"
#include "bridge/bridge_fixture.h"
#include "bridge/dispatch.h"
#include "notebook/document.h"
#include "support/event.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::Event;
using quillmoor::testing::FakeProvider;

class CopilotStreamStartTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    provider_.post("/api/chat", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"message": {"role": "assistant", "content": "好的"}, "done": true})"
                      "\n",
                      "application/x-ndjson");
    });
    api_ = start_with(notebook::default_data());
    dispatch(*api_, "update_agent_config",
             {json::object{{"model", json::object{{"provider", "ollama"},
                                                  {"base_url", provider_.base_url()},
                                                  {"model", "qwen"}}}}});
  }
  void TearDown() override {
    api_.reset();
    BridgeTest::TearDown();
  }

  // Holds the notebook on a thread of its own until `release` is set.
  std::thread hold_notebook(Event& held, Event& release) {
    return std::thread([&] {
      api_->notebook().read([&](const json::object&) {
        held.set();
        release.wait();
      });
    });
  }
  json::object poll(const std::string& job) {
    return dispatch(*api_, "poll_copilot_stream", {json::string(job)}).as_object();
  }
  json::object poll_until_done(const std::string& job) {
    for (;;) {
      json::object state = poll(job);
      if (state.at("done") == true) return state;
      std::this_thread::yield();
    }
  }
  static json::array ask(const char* question) {
    return {json::object{
        {"messages", json::array{json::object{{"role", "user"}, {"content", question}}}}}};
  }

  FakeProvider provider_{FakeProvider::Scheme::http};
  std::unique_ptr<DesktopApi> api_;
};

TEST_F(CopilotStreamStartTest, TheJobIsAnsweredWhileTheNotebookIsHeld) {
  Event held, release;
  std::thread holder = hold_notebook(held, release);
  held.wait();
  const json::object started = dispatch(*api_, "start_copilot_stream", ask("你好")).as_object();
  ASSERT_EQ(started.at("ok"), true) << started;
  const std::string job(started.at("job_id").as_string());
  // Its prompt waits for the notebook: nothing is asked yet, and the job runs.
  const json::object waiting = poll(job);
  EXPECT_EQ(waiting.at("done"), false);
  EXPECT_EQ(waiting.at("provider"), "");
  release.set();
  holder.join();

  const json::object ended = poll_until_done(job);
  EXPECT_EQ(ended.at("error"), "") << ended;
  EXPECT_EQ(ended.at("content"), "好的");
  EXPECT_EQ(ended.at("provider"), "ollama");
  EXPECT_EQ(ended.at("approval_policy"), "always");
  EXPECT_EQ(provider_.count("/api/chat"), 1);
}

TEST_F(CopilotStreamStartTest, AJobStoppedBeforeItsPromptIsReadyNeverAsksTheModel) {
  Event held, release;
  std::thread holder = hold_notebook(held, release);
  held.wait();
  const json::object started = dispatch(*api_, "start_copilot_stream", ask("你好")).as_object();
  ASSERT_EQ(started.at("ok"), true) << started;
  const std::string job(started.at("job_id").as_string());
  EXPECT_EQ(dispatch(*api_, "cancel_copilot_stream", {json::string(job)}), true);
  release.set();
  holder.join();

  const json::object ended = poll_until_done(job);
  EXPECT_EQ(ended.at("cancelled"), true) << ended;
  EXPECT_EQ(ended.at("error"), "");
  EXPECT_EQ(ended.at("content"), "");
  // The next question is asked as usual.
  const json::object next = dispatch(*api_, "start_copilot_stream", ask("再问")).as_object();
  EXPECT_EQ(poll_until_done(std::string(next.at("job_id").as_string())).at("content"), "好的");
  EXPECT_EQ(provider_.count("/api/chat"), 1);
}

}  // namespace
}  // namespace quillmoor::bridge
