// Black-box tests: the real program driven through the headless host's JSON lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/json_rules.h"
#include "host_runner.h"
#include "platform/process_memory.h"
#include "support/child_process.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::log_messages;
using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

// Runs the real program as a headless host on a temporary data folder and checks its answers, its
// log and the files it leaves. Each test sends JSON request lines through run, which waits for the
// host to end and collects answers under the compact text of their id. So a string id two is found
// under "\"two\"", and a request whose id could not be read is found under "null". SetUp adds a
// version.json to the program folder, which the version test reads back.
class HeadlessHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // HostTest::SetUp has already created the front-end build path under app_dir, so the folder
    // exists for this file.
    write_text(app_dir() / "version.json", R"({"version": "9.8.7"})");
  }
};

TEST_F(HeadlessHostTest, AnswersCallsAndLogsTheStartUp) {
  // Five lines: two plain get_state calls, an unknown call with a string id, a line that is not
  // JSON, and a get_state whose args are an object instead of an array; each gets exactly one
  // answer.
  HostRun r = run({R"({"id": 1, "call": "get_state", "args": []})",
                   R"({"id": "two", "call": "no_such_call", "args": []})",
                   R"({"id": 3, "call": "get_state"})", "not json at all",
                   R"({"id": 4, "call": "get_state", "args": {"a": 1}})"});
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  ASSERT_EQ(r.answers.size(), 5u);
  EXPECT_EQ(r.by_id["1"]["result"].as_object().at("schema_version"), 2);
  EXPECT_EQ(r.by_id["3"]["result"].as_object().at("settings").as_object().at("data_file"),
            (data_root() / "data" / "notes.json").c_str());
  EXPECT_EQ(r.by_id["\"two\""]["error"], "未知的桥接调用：no_such_call");
  // The line that is not JSON has no readable id, so its answer carries id null.
  EXPECT_EQ(r.by_id["null"]["error"], "请求不是有效的 JSON");
  EXPECT_EQ(r.by_id["4"]["error"], "调用参数必须是数组");
  // A run of reads alone still leaves notes.json in the data folder.
  EXPECT_TRUE(fs::exists(data_root() / "data" / "notes.json"));

  std::vector<std::string> log = log_messages(log_file());
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "Starting desktop app from " + app_dir().string());
  EXPECT_EQ(log[1], "Data migrated to schema 2");
  EXPECT_EQ(log[2], "Desktop API initialized");
  EXPECT_EQ(log[3], "Desktop window created");
  EXPECT_EQ(log.back(), "Desktop event loop exited");
  // Only calls 1 and 3 log a state request; call 4, refused for its args, logs none.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Frontend requested application state"), 2);
}

TEST_F(HeadlessHostTest, MissingFrontEndEndsBeforeTouchingData) {
  // With the front-end build folder gone, the program ends with an error before answering
  // anything, and the data folder is never created.
  fs::remove_all(app_dir() / "ai-workspace-ui");
  HostRun r = run({R"({"id": 1, "call": "get_state"})"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(r.answers.empty());
  std::string web_root = (app_dir() / "ai-workspace-ui" / "dist" / "client").string();
  EXPECT_NE(r.errors.find("前端构建不存在：" + web_root +
                          "\n请先在 ai-workspace-ui 运行 npm run build。"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(data_root() / "data"));
  std::vector<std::string> log = log_messages(log_file());
  ASSERT_EQ(log.size(), 2u);  // the second line of the message continues the Fatal error line
  EXPECT_EQ(log[0], "Starting desktop app from " + app_dir().string());
  EXPECT_TRUE(log[1].starts_with("Fatal error: ")) << log[1];
  EXPECT_NE(log[1].find("前端构建不存在："), std::string::npos);
}

TEST_F(HeadlessHostTest, WindowControlReportsTheScriptedWindow) {
  // In a bound run the dialog control accepts an answer, window reports the scripted 1280 by 800
  // window, and an unknown control word is refused.
  HostRun bound = run({R"({"id": 1, "control": "dialog", "answer": "/tmp/x.json"})",
                       R"({"id": 2, "control": "window"})", R"({"id": 3, "control": "launch"})"});
  EXPECT_EQ(bound.by_id["1"]["result"], true);
  const json::object& window = bound.by_id["2"]["result"].as_object();
  EXPECT_EQ(window.at("width"), 1280);
  EXPECT_EQ(window.at("height"), 800);
  EXPECT_EQ(window.at("destroyed"), false);
  EXPECT_EQ(bound.by_id["3"]["error"], "未知的控制指令：launch");

  // --unbound leaves the host without a window: window control is refused, while calls still
  // answer, here with an empty memo.
  HostRun unbound = run({R"({"id": 1, "control": "window"})", R"({"id": 2, "call": "get_state"})"},
                        {"--unbound"});
  EXPECT_EQ(unbound.by_id["1"]["error"], "没有绑定窗口");
  EXPECT_EQ(unbound.by_id["2"]["result"].as_object().at("memo"), "");
}

TEST_F(HeadlessHostTest, ResizeBorderNeedsAWindow) {
  const std::string press = R"({"id": 1, "call": "begin_resize", "args": ["bottom-right"]})";
  // begin_resize succeeds with a window. Unbound, both it and the close action answer false, and
  // the ignored-resize line appears exactly once in the log shared by both runs.
  HostRun bound = run({press});
  EXPECT_EQ(bound.by_id["1"]["result"], true);
  HostRun unbound =
      run({press, R"({"id": 2, "call": "window_action", "args": ["close"]})"}, {"--unbound"});
  EXPECT_EQ(unbound.by_id["1"]["result"], false);
  EXPECT_EQ(unbound.by_id["2"]["result"], false);
  std::vector<std::string> log = log_messages(log_file());
  EXPECT_EQ(std::count(log.begin(), log.end(), "Resize ignored: no native handle for bottom-right"),
            1);
}

TEST_F(HeadlessHostTest, ConcurrentCallsAllGetAnswers) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) {
    lines.push_back(R"({"id": )" + std::to_string(i) + R"(, "call": "get_state", "args": []})");
  }
  // Forty distinct ids in by_id show that no answer was lost or written twice under one id.
  HostRun r = run(lines);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.by_id.size(), 40u);
  for (const auto& [id, answer] : r.by_id) EXPECT_TRUE(answer.contains("result")) << id;
}

// The input is read in blocks: a request of megabytes, lines ending in CR LF,
// blank lines and a last line without its end all read as they were written.
TEST_F(HeadlessHostTest, ReadsRequestsOfAnySizeAsWritten) {
  const std::string memo = quillmoor::testing::repeat("周报", 300000);  // 1.8 MB
  // Three requests: the megabyte memo ended by LF, an unknown call ended by CR LF and followed by
  // a blank line and an empty line, and a last request with no line end. The blank lines get no
  // answer, so exactly three answers are expected.
  const std::string input = R"({"id": 1, "call": "save_memo", "args": [)" +
                            core::to_json_compact(json::string(memo)) + "]}\n" +
                            R"({"id": 2, "call": "no_such_call"})" + "\r\n \t\r\n\n" +
                            R"({"id": 3, "call": "get_state"})";
  HostRun r = run_headless_host_on(root(), app_dir(), input);
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  ASSERT_EQ(r.answers.size(), 3u) << r.output.substr(0, 300);
  // Calls run side by side: the memo is checked in the answer of the call that saved it.
  EXPECT_TRUE(r.result("1").as_object().at("memo") == memo.c_str());
  EXPECT_EQ(r.by_id["2"]["error"], "未知的桥接调用：no_such_call");
  EXPECT_TRUE(r.result("3").is_object());
}

// More calls in one run than the process could ever hold threads for at once.
TEST_F(HeadlessHostTest, ALongSessionKeepsAnswering) {
  constexpr int kCalls = 40000;
  std::vector<std::string> lines;
  lines.reserve(kCalls + 1);
  // Every hundredth call is get_state and the rest are unknown calls, so 400 states and 39,600
  // refusals are expected; the trailing window control shows the host still answers after all of
  // them.
  for (int i = 0; i < kCalls; ++i) {
    const char* call = i % 100 == 0 ? "get_state" : "no_such_call";
    lines.push_back(R"({"id": )" + std::to_string(i) + R"(, "call": ")" + call + R"("})");
  }
  lines.push_back(R"({"id": "last", "control": "window"})");
  HostRun r = run(lines);
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(r.answers.size(), kCalls + 1u);
  int states = 0, refusals = 0;
  for (int i = 0; i < kCalls; ++i) {
    const json::object& answer = r.by_id[std::to_string(i)];
    if (i % 100 == 0) {
      states += answer.contains("result") && answer.at("result").is_object();
    } else {
      refusals += answer.contains("error") && answer.at("error") == "未知的桥接调用：no_such_call";
    }
  }
  EXPECT_EQ(states, kCalls / 100);
  EXPECT_EQ(refusals, kCalls - kCalls / 100);
  EXPECT_EQ(r.by_id["\"last\""]["result"].as_object().at("destroyed"), false);
  // The session ends through the normal shutdown, whose line is logged last.
  EXPECT_EQ(log_messages(log_file()).back(), "Desktop event loop exited");
}

// A notebook of several megabytes starts the program again, once, with its
// allocator asking for large pages where the system gives them on request; a
// small notebook, or an allocator already told, does not. Either way the
// notebook reads as it is.
TEST_F(HeadlessHostTest, ALargeNotebookStartsAgainOnLargePages) {
  const std::string memo = quillmoor::testing::repeat("周报", 1 << 20);  // 6 MB
  struct Case {
    std::string memo;
    const char* tunables;
    bool started_again;
  };
  // Whether the system hands out large pages on request decides whether the large notebook alone
  // makes the program start again.
  const bool on_request = platform::large_pages_on_request();
  // Three cases: the 6 MB memo starts again only where pages are given on request, a one-character
  // memo never does, and with GLIBC_TUNABLES already set the large memo does not either.
  for (const Case& c : {Case{memo, nullptr, on_request}, Case{"短", nullptr, false},
                        Case{memo, "glibc.malloc.hugetlb=0", false}}) {
    write_text(data_file(), core::to_json_compact(json::object{{"memo", c.memo}}));
    // Removed so each case's log holds only its own run, and log[0] is that run's first line.
    fs::remove(log_file());
    // The child inherits the environment, so setting the variable here reaches it; it is unset
    // right after so the next case runs without it.
    if (c.tunables != nullptr) setenv("GLIBC_TUNABLES", c.tunables, 1);
    HostRun r = run({R"({"id": 1, "call": "get_state"})"});
    unsetenv("GLIBC_TUNABLES");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_TRUE(r.result("1").as_object().at("memo") == c.memo.c_str()) << c.memo.size();
    std::vector<std::string> log = log_messages(log_file());
    ASSERT_FALSE(log.empty());
    // Exactly one start is logged either way; when the program starts again, the restart line
    // comes before it.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& m) { return m.starts_with("Starting desktop"); }),
              1);
    EXPECT_EQ(log[0] == "Started again with large pages for a large notebook", c.started_again)
        << c.memo.size() << " " << log[0];
  }
}

TEST_F(HeadlessHostTest, VersionComesFromTheReleaseFile) {
  // --version reads version.json from the program folder and ends without creating the data
  // folder.
  ASSERT_EQ(quillmoor::testing::run_program(
                {QUILLMOOR_BINARY, "--version", "--app-dir", app_dir().string()},
                quillmoor::testing::SpawnOptions().out(
                    quillmoor::testing::Stream::file(root() / "v.txt"))),
            quillmoor::testing::exited(0));
  EXPECT_EQ(read_text(root() / "v.txt"), "Quillmoor记事本 9.8.7 (2026-07-31, stable)\n");
  EXPECT_FALSE(fs::exists(data_root() / "data"));
}

}  // namespace
}  // namespace quillmoor::shell
