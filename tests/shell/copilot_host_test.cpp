// The assistant through the headless host against a local Ollama-format fake:
// what the page polls while an answer streams, how it ends, and the system
// prompt the model receives for each combination of settings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ai/fake_provider.h"
#include "core/json_rules.h"
#include "host_runner.h"
#include "support/child_process.h"
#include "support/event.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::ChildProcess;
using quillmoor::testing::Event;
using quillmoor::testing::FakeProvider;
using quillmoor::testing::js;
using quillmoor::testing::SpawnOptions;
using quillmoor::testing::Stream;

// The middle piece of the streamed answer: it finishes the opening tag that the first piece starts
// with "<quillmoor_ac", then carries the whole action and its closing tag, so the tag is split
// across two pieces.
constexpr const char* kTagPiece =
    R"(tion>{"type":"create_task","title":"写周报"}</quillmoor_action>)";
// The three streamed pieces joined into one text. The non-streaming call is served this, so the
// stream's ending can be compared with it.
constexpr const char* kAnswer =
    "好的，我来安排这件事情，请稍等片刻。<quillmoor_action>{\"type\":\"create_task\",\"title\":"
    "\"写周报\"}</quillmoor_action>之后的说明。";

// One line of a newline-delimited Ollama chat stream, with `text` as the assistant's content. An
// empty text with `done` set is the line that ends a stream.
std::string ollama_line(const std::string& text, bool done = false) {
  return core::to_json_compact(json::object{
             {"message", json::object{{"role", "assistant"}, {"content", text}}}, {"done", done}}) +
         "\n";
}

// One interactive host: a call is written and its answer awaited before the next.
class HostSession {
 public:
  // The host's input and output are pipes, so calls go in and answers come back line by line. Its
  // errors are discarded so they never mix into the answers.
  explicit HostSession(const fs::path& app_dir)
      : child_(headless_host_command(app_dir),
               SpawnOptions().in(Stream::pipe()).out(Stream::pipe()).err(Stream::null())) {}
  // Input is closed before waiting, so the host reaches the end of its input instead of waiting
  // for another call.
  ~HostSession() {
    child_.close_input();
    child_.wait();
  }

  // Ids start at 1 for each session and go up by one per call. The request is a single compact
  // JSON line holding the id, the call's name and its arguments.
  json::value call(const std::string& name, json::array args = {}) {
    const int id = ++next_id_;
    child_.send(core::to_json_compact(json::object{{"id", id}, {"call", name}, {"args", args}}) +
                "\n");
    // A line is skipped if it does not parse, is not an object or carries another id. Only the
    // answer to this call's id is taken.
    while (std::optional<std::string> line = child_.read_line()) {
      std::optional<json::value> answer = core::parse_json(*line);
      if (!answer || !answer->is_object() || answer->as_object().at("id") != json::value(id)) {
        continue;
      }
      const json::object& fields = answer->as_object();
      // An answer with an "error" member fails the test and gives null instead of a result.
      if (const json::value* error = core::member(fields, "error")) {
        ADD_FAILURE() << name << " failed: " << *error;
        return nullptr;
      }
      return fields.at("result");
    }
    // The host's output ended before this call was answered.
    ADD_FAILURE() << "no answer to " << name;
    return nullptr;
  }

  // Polls the job until `until` holds for its state; every piece goes to `pieces`.
  json::object poll_until(const std::string& job, std::vector<std::string>& pieces,
                          const std::function<bool(const json::object&)>& until) {
    // The polls have no bound. The loop ends only when `until` holds or a call fails and gives no
    // object.
    for (;;) {
      json::value state = call("poll_copilot_stream", {json::string(job)});
      if (!state.is_object()) return {};
      // Each poll's chunks are appended in order, so joining `pieces` gives the text shown so far.
      for (const json::value& piece : state.as_object().at("chunks").as_array()) {
        pieces.emplace_back(piece.as_string());
      }
      // `until` runs after this poll's pieces are added, so a predicate on `pieces` holds at the
      // poll that brought the first one.
      if (until(state.as_object())) return state.as_object();
      std::this_thread::yield();
    }
  }

 private:
  ChildProcess child_;
  int next_id_ = 0;
};

// A fake Ollama /api/chat whose answer is chosen by `failure_` and the fields below. The handler
// runs on the server's thread, so it reads the shared fields under `mutex_`.
class CopilotHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    provider_.post("/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
      const json::object body = js(req.body).as_object();
      // These refusals return before the prompt is recorded, so `prompts_` only holds requests
      // that were answered normally.
      if (failure_ == Failure::wrong_key) {
        res.status = 401;
        res.set_content(R"({"error":"invalid key"})", "application/json");
        return;
      }
      // A stream that ends at once with empty content.
      if (failure_ == Failure::nothing) {
        res.set_content(ollama_line("", true), "application/x-ndjson");
        return;
      }
      if (failure_ == Failure::cut) {
        // One piece, then the connection drops without the end of the answer.
        res.set_chunked_content_provider(
            "application/x-ndjson", [sent = false](std::size_t, httplib::DataSink& sink) mutable {
              // The first call writes one unfinished line. Returning false on the next call ends
              // the response before any line with `done`.
              if (sent) return false;
              sent = true;
              const std::string piece = ollama_line("一半");
              return sink.write(piece.data(), piece.size());
            });
        return;
      }
      {
        // The first message's content is what the host sends as the system prompt; the prompt
        // tests below search it.
        std::lock_guard guard(mutex_);
        prompts_.push_back(
            core::as_text(body.at("messages").as_array().front().as_object().at("content")));
      }
      // A request with "stream" set to false is the one-shot call. It gets a single JSON object
      // holding `one_shot_answer_`, and never the streamed pieces.
      if (body.at("stream") == json::value(false)) {
        std::lock_guard guard(mutex_);
        res.set_content(
            core::to_json_compact(json::object{
                {"message", json::object{{"role", "assistant"}, {"content", one_shot_answer_}}},
                {"done", true}}),
            "application/json");
        return;
      }
      // The pieces and gates are read under the lock because the test thread sets them.
      std::lock_guard guard(mutex_);
      quillmoor::testing::send_chunks(res, pieces_, gates_, "application/x-ndjson");
    });
  }

  void use_fake(HostSession& host, json::object agent = {}) {
    use(host, provider_.base_url(), agent);
  }
  // Static so that a case can point the host at any address, such as a closed port. Each call
  // replaces the whole agent configuration, using provider "ollama" and model "qwen".
  static void use(HostSession& host, const std::string& base_url, json::object agent = {}) {
    host.call("update_agent_config", {json::object{{"model", json::object{{"provider", "ollama"},
                                                                          {"base_url", base_url},
                                                                          {"model", "qwen"}}},
                                                   {"agent", std::move(agent)}}});
  }
  // The argument shape both copilot_chat and start_copilot_stream take: a single user message.
  static json::object ask(const std::string& question) {
    return json::object{
        {"messages", json::array{json::object{{"role", "user"}, {"content", question}}}}};
  }
  // The streamed answer's pieces, each sent once its gate (if any) is set.
  void answer_with(std::vector<std::string> pieces, std::vector<Event*> gates) {
    // Taken because the server's handler reads these fields on its own thread.
    std::lock_guard guard(mutex_);
    pieces_ = std::move(pieces);
    gates_ = std::move(gates);
  }
  // An empty string until a request has been answered normally.
  std::string last_prompt() {
    std::lock_guard guard(mutex_);
    return prompts_.empty() ? std::string() : prompts_.back();
  }

  // `none` answers normally. Each other value picks one failing branch in the handler.
  enum class Failure { none, wrong_key, nothing, cut };
  // Atomic because the test thread writes it while the handler reads it per request.
  std::atomic<Failure> failure_ = Failure::none;
  std::mutex mutex_;
  std::vector<std::string> prompts_;
  std::vector<std::string> pieces_;
  std::vector<Event*> gates_;
  // EveryActionChatProposesCarriesOutAndUndoes replaces this under `mutex_` for each case.
  std::string one_shot_answer_ = kAnswer;
  // Last, so that its server stops before what its handler uses goes.
  FakeProvider provider_{FakeProvider::Scheme::http};
};

TEST_F(CopilotHostTest, AStreamedTagNeverShowsAndTheEndingMatchesTheOneShotAnswer) {
  Event second_piece;
  // The first piece has no gate, so it is sent at once. The second waits for `second_piece`, so
  // the test sees what is shown before the tag is complete.
  answer_with({ollama_line("好的，我来安排这件事情，请稍等片刻。<quillmoor_ac"),
               ollama_line(kTagPiece), ollama_line("之后的说明。"), ollama_line("", true)},
              {nullptr, &second_piece});
  HostSession host(app_dir());
  use_fake(host);

  // The one-shot answer comes first, to give the ending the stream must match: one action parsed
  // out of `kAnswer`.
  const json::object one_shot = host.call("copilot_chat", {ask("新建任务：写周报")}).as_object();
  ASSERT_EQ(one_shot.at("ok"), true) << one_shot;
  ASSERT_EQ(one_shot.at("actions").as_array().size(), 1u);

  const json::object started =
      host.call("start_copilot_stream", {ask("新建任务：写周报")}).as_object();
  ASSERT_EQ(started.at("ok"), true) << started;
  const std::string job(started.at("job_id").as_string());
  std::vector<std::string> pieces;
  // The first piece shows once it is in, all but the characters that could begin a tag.
  host.poll_until(job, pieces, [&](const json::object&) { return !pieces.empty(); });
  // Set only once a first piece has been polled, so `pieces.front()` comes from the first line
  // alone.
  second_piece.set();
  const json::object ended =
      host.poll_until(job, pieces, [](const json::object& s) { return s.at("done") == true; });

  std::string shown;
  for (const std::string& piece : pieces) shown += piece;
  // The first line is 18 characters of text plus 13 for "<quillmoor_ac", 31 in all. Holding the
  // last 18 leaves the 13 checked next, and the held ones show once the tag is gone.
  EXPECT_EQ(shown, "好的，我来安排这件事情，请稍等片刻。之后的说明。");
  // Before the tag arrived, the last 18 characters (as many as the opening tag has) were held.
  EXPECT_EQ(pieces.front(), "好的，我来安排这件事情，请");
  // The tag is removed from the stream's ending as from the one-shot answer, and the same action
  // is parsed out.
  EXPECT_EQ(ended.at("content"), one_shot.at("content"));
  EXPECT_EQ(ended.at("actions"), one_shot.at("actions"));
  EXPECT_EQ(ended.at("provider"), "ollama");
  // With an empty agent object the job reports the policy "always".
  EXPECT_EQ(ended.at("approval_policy"), "always");

  // A second poll of the ended job: the same ending, no pieces.
  const json::object again = host.call("poll_copilot_stream", {json::string(job)}).as_object();
  // The ending stays pollable, but its chunks were all delivered already.
  EXPECT_EQ(again.at("chunks"), json::array());
  EXPECT_EQ(again.at("content"), ended.at("content"));
  // Cancelling a job that has ended gives false.
  EXPECT_EQ(host.call("cancel_copilot_stream", {json::string(job)}), false);
  EXPECT_EQ(host.call("poll_copilot_stream", {"no-such-job"}),
            (json::object{{"ok", false}, {"error", "对话任务已结束或不存在"}}));
}

// What chat proposes is carried out as proposed when the page hands it back as it
// came, and undone to the notebook as it was.
TEST_F(CopilotHostTest, EveryActionChatProposesCarriesOutAndUndoes) {
  HostSession host(app_dir());
  use_fake(host);
  host.call("add_todo", {json::object{{"text", "旧任务"}}});
  host.call("add_project", {json::object{{"name", "旧项目"}}});
  // The task and project seeded here are the ones whose ids replace TASK and PROJECT in the tags.
  const json::object start = host.call("get_state").as_object();
  const std::string task(start.at("todos").as_array().at(0).as_object().at("id").as_string());
  const std::string project(start.at("projects").as_array().at(0).as_object().at("id").as_string());

  // Returns the first record in the `kind` array whose `key` field, as text, equals `value`, or
  // null if none does.
  auto record_of = [](const json::object& state, const char* kind, std::string_view key,
                      std::string_view value) -> const json::object* {
    for (const json::value& item : state.at(kind).as_array()) {
      if (core::as_text(item.as_object().at(key)) == value) return &item.as_object();
    }
    return nullptr;
  };
  using Check = std::function<bool(const json::object&)>;
  // The cases run in order against one notebook. They rely on each one being undone before the
  // next, so the seeded task and project exist again each time.
  const struct {
    std::string tag;
    Check changed;
  } cases[] = {
      {R"({"type":"create_task","title":"新任务","priority":"高"})",
       [&](const json::object& s) {
         const json::object* t = record_of(s, "todos", "text", "新任务");
         return t != nullptr && t->at("priority") == "高";
       }},
      {R"({"type":"update_task","task_id":"TASK","title":"新标题","priority":"低"})",
       [&](const json::object& s) {
         const json::object* t = record_of(s, "todos", "id", task);
         return t != nullptr && t->at("text") == "新标题" && t->at("priority") == "低";
       }},
      {R"({"type":"update_task","task_id":"TASK","done":true})",
       [&](const json::object& s) {
         return record_of(s, "todos", "id", task)->at("done") == true;
       }},
      {R"({"type":"complete_task","task_id":"TASK"})",
       [&](const json::object& s) {
         return record_of(s, "todos", "id", task)->at("done") == true;
       }},
      {R"({"type":"delete_task","task_id":"TASK"})",
       [&](const json::object& s) { return record_of(s, "todos", "id", task) == nullptr; }},
      {R"({"type":"create_record","content":"写完周报"})",
       [&](const json::object& s) {
         return record_of(s, "work_records", "content", "写完周报") != nullptr;
       }},
      {R"({"type":"create_project","name":"新项目"})",
       [&](const json::object& s) {
         return record_of(s, "projects", "name", "新项目") != nullptr;
       }},
      {R"({"type":"add_project_task","project_id":"PROJECT","title":"子任务"})",
       [&](const json::object& s) {
         // One task, because the project was seeded with none and no earlier case's change
         // survived its undo.
         return record_of(s, "projects", "id", project)->at("tasks").as_array().size() == 1;
       }},
      {R"({"type":"update_project","project_id":"PROJECT","name":"改名","goal":"上线"})",
       [&](const json::object& s) {
         const json::object* p = record_of(s, "projects", "id", project);
         return p->at("name") == "改名" && p->at("goal") == "上线";
       }},
      {R"({"type":"delete_project","project_id":"PROJECT"})",
       [&](const json::object& s) { return record_of(s, "projects", "id", project) == nullptr; }},
      {R"({"type":"batch","actions":[{"type":"create_task","title":"批量"},
          {"type":"update_task","task_id":"TASK","title":"批量改名"},
          {"type":"update_project","project_id":"PROJECT","status":"进行中"}]})",
       [&](const json::object& s) {
         return record_of(s, "todos", "text", "批量") != nullptr &&
                record_of(s, "todos", "id", task)->at("text") == "批量改名" &&
                record_of(s, "projects", "id", project)->at("status") == "进行中";
       }},
  };
  // Only these three arrays are compared before and after, so other parts of the state may differ
  // after an undo.
  auto arrays = [&] {
    const json::object state = host.call("get_state").as_object();
    return json::object{{"todos", state.at("todos")},
                        {"work_records", state.at("work_records")},
                        {"projects", state.at("projects")}};
  };
  for (const auto& c : cases) {
    std::string body = c.tag;
    // The search restarts from the beginning after each replacement, so every occurrence of the
    // placeholder is replaced.
    for (auto [name, id] : {std::pair{"TASK", task}, {"PROJECT", project}}) {
      for (auto at = body.find(name); at != std::string::npos; at = body.find(name)) {
        body.replace(at, std::string_view(name).size(), id);
      }
    }
    {
      std::lock_guard guard(mutex_);
      // The next one-shot request is answered with this case's tag alone.
      one_shot_answer_ = "好的。<quillmoor_action>" + body + "</quillmoor_action>";
    }
    const json::object before = arrays();
    const json::object answer = host.call("copilot_chat", {ask("请帮我修改记事本")}).as_object();
    ASSERT_EQ(answer.at("actions").as_array().size(), 1u) << answer;
    // The action goes back to the host exactly as the answer gave it.
    const json::object done =
        host.call("execute_agent_action",
                  {json::object{{"action", answer.at("actions").as_array().front()}}})
            .as_object();
    ASSERT_EQ(done.at("ok"), true) << c.tag << " " << done;
    EXPECT_TRUE(c.changed(done.at("state").as_object())) << c.tag;
    // The change must show both in the state the call returns and in a fresh read.
    EXPECT_TRUE(c.changed(host.call("get_state").as_object())) << c.tag;
    EXPECT_EQ(host.call("undo_agent_action", {done.at("undo_token")}).as_object().at("ok"), true);
    // The undo must restore the three arrays exactly. Later cases depend on this.
    EXPECT_EQ(arrays(), before) << c.tag;
  }
}

TEST_F(CopilotHostTest, StoppingAJobWhoseServerWentSilentEndsItCancelled) {
  // The second piece waits on `provider_.stopping()`, which the test never sets, so after the
  // first piece the server goes silent.
  answer_with({ollama_line("开始"), ollama_line("永远不会到")}, {nullptr, &provider_.stopping()});
  HostSession host(app_dir());
  use_fake(host);
  const json::object started = host.call("start_copilot_stream", {ask("你好")}).as_object();
  ASSERT_EQ(started.at("ok"), true) << started;
  const std::string job(started.at("job_id").as_string());
  std::vector<std::string> pieces;
  // A filled "provider" means the job has reached the model. The wait on the request count then
  // makes sure the request arrived before the stop.
  host.poll_until(job, pieces, [](const json::object& s) { return s.at("provider") == "ollama"; });
  while (provider_.count("/api/chat") == 0) std::this_thread::yield();

  // Cancelling a running job gives true.
  EXPECT_EQ(host.call("cancel_copilot_stream", {json::string(job)}), true);
  const json::object ended =
      host.poll_until(job, pieces, [](const json::object& s) { return s.at("done") == true; });
  // A stopped job ends as cancelled with no error, and the piece it received is not kept as
  // content.
  EXPECT_EQ(ended.at("cancelled"), true);
  EXPECT_EQ(ended.at("error"), "");
  EXPECT_EQ(ended.at("content"), "");
}

// Every failure reaches the page as a refusal, from the one-shot call and from
// the stream's ending alike.
TEST_F(CopilotHostTest, FailuresReachThePageWithTheirMessage) {
  struct Case {
    Failure failure;
    bool server_down;
    const char* one_shot;  // the start of the message; nullptr: no one-shot case
    const char* streamed;
  } cases[] = {
      {Failure::none, true, "无法连接模型服务：", "无法连接模型服务："},
      {Failure::wrong_key, false, "API Key 无效或已过期", "API Key 无效或已过期"},
      {Failure::nothing, false, "模型没有返回文本内容", "模型没有返回文本内容"},
      {Failure::cut, false, nullptr, "模型流式响应中断："},
  };
  HostSession host(app_dir());
  for (const auto& c : cases) {
    // Set before the model is chosen, since the handler reads `failure_` on each request.
    failure_ = c.failure;
    if (c.server_down) {
      // Nothing listens on a closed port, so the request cannot connect at all.
      use(host, "http://127.0.0.1:" + std::to_string(quillmoor::testing::closed_port()));
    } else {
      use_fake(host);
    }
    if (c.one_shot != nullptr) {
      const json::object answer = host.call("copilot_chat", {ask("你好")}).as_object();
      EXPECT_EQ(answer.at("ok"), false) << c.one_shot;
      EXPECT_TRUE(std::string(answer.at("error").as_string()).starts_with(c.one_shot)) << answer;
    }
    const json::object started = host.call("start_copilot_stream", {ask("你好")}).as_object();
    // Starting succeeds whatever the model does; the failure shows only in the job's ending.
    ASSERT_EQ(started.at("ok"), true) << started;
    std::vector<std::string> pieces;
    const json::object ended =
        host.poll_until(std::string(started.at("job_id").as_string()), pieces,
                        [](const json::object& s) { return s.at("done") == true; });
    // A failure is never reported as a cancellation, and it leaves no content.
    EXPECT_EQ(ended.at("cancelled"), false) << c.streamed;
    EXPECT_TRUE(std::string(ended.at("error").as_string()).starts_with(c.streamed)) << ended;
    EXPECT_EQ(ended.at("content"), "") << c.streamed;
  }
  // What the page sends is checked before anything starts.
  EXPECT_EQ(host.call("start_copilot_stream", {json::object{{"messages", json::object{}}}}),
            (json::object{{"ok", false}, {"error", "对话格式不正确"}}));
  // A request without messages is refused before the model is asked.
  EXPECT_EQ(host.call("copilot_chat", {json::object{}}),
            (json::object{{"ok", false}, {"error", "请输入问题"}}));
}

// The notebook the model is told of follows every change between two questions:
// the task that answers the question best comes first.
TEST_F(CopilotHostTest, TheContextFollowsEachChangeOfTheNotebook) {
  HostSession host(app_dir());
  use_fake(host);
  // Parses the JSON that follows the context's lead line in the last recorded prompt, and gives
  // the title of its first task, or "" when there are none.
  auto first_task = [&](const char* question) -> std::string {
    EXPECT_EQ(host.call("copilot_chat", {ask(question)}).as_object().at("ok"), true);
    const std::string prompt = last_prompt();
    const std::string lead = "当前本地工作上下文（已按本次问题检索）：\n";
    const json::value context = js(prompt.substr(prompt.find(lead) + lead.size()));
    const json::array& tasks = context.at("tasks").as_array();
    return tasks.empty() ? "" : std::string(tasks.front().at("title").as_string());
  };
  auto add = [&](const char* title) {
    const json::object state = host.call("add_todo", {json::object{{"text", title}}}).as_object();
    // The new task's id is taken from the end of the returned array.
    return state.at("todos").as_array().back().as_object().at("id");
  };
  // With an empty notebook, the context lists no tasks.
  EXPECT_EQ(first_task("登月"), "");
  const json::value moon = add("登月基地");
  const json::value mars = add("火星基地");
  EXPECT_EQ(first_task("登月"), "登月基地");
  EXPECT_EQ(first_task("火星"), "火星基地");
  // Changed: no task answers, and of two equals the later one comes first.
  host.call("update_todo", {moon, json::object{{"title", "海底基地"}}});
  EXPECT_EQ(first_task("登月"), "火星基地");
  EXPECT_EQ(first_task("海底"), "海底基地");
  // Once the other task is deleted, the renamed one is the only task left.
  host.call("delete_todo", {mars});
  EXPECT_EQ(first_task("火星"), "海底基地");
}

TEST_F(CopilotHostTest, TheSystemPromptHoldsTheBlocksTheSettingsCallFor) {
  // Each string marks one block of the system prompt, and each case says which blocks must appear.
  const std::string workspace = "需要查看用户指定工作区时";
  const std::string web = "需要联网搜索公开资料时";
  const std::string write = "当用户明确要求新增";
  const std::string custom = "用户自定义指令：\n只说要点";
  // Created so that the workspace_root used in the cases names a folder that exists.
  fs::create_directories(root() / "workspace");
  struct Case {
    json::object agent;
    bool workspace, web, write, custom;
  } cases[] = {
      {{}, false, false, true, false},
      {{{"workspace_root", (root() / "workspace").string()}, {"enable_actions", false}},
       true,
       false,
       false,
       false},
      {{{"workspace_root", ""},
        {"enable_actions", true},
        {"enable_web_tools", true},
        {"approval_policy", "read_only"}},
       false,
       true,
       false,
       false},
      {{{"workspace_root", (root() / "workspace").string()},
        {"approval_policy", "always"},
        {"custom_instructions", "只说要点"}},
       true,
       true,
       true,
       true},
  };
  HostSession host(app_dir());
  // Each case replaces the previous settings. For example, the first case gives only the write
  // block; the third turns web tools on under "read_only", which gives the web block but not the
  // write block.
  for (const auto& c : cases) {
    use_fake(host, c.agent);
    const json::object answer = host.call("copilot_chat", {ask("今天做什么")}).as_object();
    ASSERT_EQ(answer.at("ok"), true) << answer;
    const std::string prompt = last_prompt();
    EXPECT_EQ(prompt.find(workspace) != std::string::npos, c.workspace) << c.agent;
    EXPECT_EQ(prompt.find(web) != std::string::npos, c.web) << c.agent;
    EXPECT_EQ(prompt.find(write) != std::string::npos, c.write) << c.agent;
    EXPECT_EQ(prompt.find(custom) != std::string::npos, c.custom) << c.agent;
    // Every prompt carries the context's lead line followed directly by a JSON object.
    EXPECT_NE(prompt.find("当前本地工作上下文（已按本次问题检索）：\n{"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillmoor::shell
