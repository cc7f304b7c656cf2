// The browser host driven over loopback HTTP, as a browser tab would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "core/json.h"
#include "shell/browser_host.h"
#include "support/test_support.h"

namespace quillmoor::shell {
namespace {

using namespace std::chrono_literals;
using quillmoor::testing::read_text;
using quillmoor::testing::write_text;
namespace fs = std::filesystem;

class BrowserHostTest : public quillmoor::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    write_text(app_dir() / "ai-workspace-ui" / "dist" / "client" / "index.html",
               "<!DOCTYPE html>\n<html><head><title>t</title></head><body>页面</body></html>\n");
    write_text(app_dir() / "ai-workspace-ui" / "dist" / "client" / "app.js", "let x = 1;\n");
    start();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  fs::path app_dir() const { return root() / "app"; }

  // Starts `quillmoor --serve` and reads the address it prints.
  void start() {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::string app = app_dir().string();
      execl(QUILLMOOR_BINARY, QUILLMOOR_BINARY, "--serve", "--app-dir", app.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 30000) > 0) {
      char buffer[256];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    std::smatch parts;
    ASSERT_TRUE(std::regex_search(
        line, parts, std::regex(R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n$)")))
        << line;
    port_ = std::stoi(parts[1]);
    token_ = parts[2];
    origin_ = "http://127.0.0.1:" + std::to_string(port_);
  }

  httplib::Headers good_headers() const {
    return {{"Origin", origin_}, {"Authorization", "Bearer " + token_}};
  }

  httplib::Result post(const httplib::Headers& headers, const std::string& body) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    return client.Post(kBridgeEndpoint, headers, body, "application/json");
  }
  json::object call(const std::string& body) {
    httplib::Result res = post(good_headers(), body);
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << res->body;
    return core::parse_json(res->body)->as_object();
  }

  // Waits for the host to end and returns its exit code.
  int wait_for_exit() {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -2;
  }

  std::string log_text() const { return read_text(data_root() / "desktop.log"); }

  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_, origin_;
};

TEST_F(BrowserHostTest, BridgeNeedsTheTokenAndThisServersOwnAddress) {
  const std::string body = R"({"id": 1, "call": "get_state", "args": []})";
  std::string wrong_token = token_;
  wrong_token[0] = wrong_token[0] == 'a' ? 'b' : 'a';
  struct Case {
    std::string label;
    httplib::Headers headers;
  };
  for (const Case& c : {
           Case{"no token", {{"Origin", origin_}}},
           Case{"wrong token", {{"Origin", origin_}, {"Authorization", "Bearer " + wrong_token}}},
           Case{"token cut short",
                {{"Origin", origin_}, {"Authorization", "Bearer " + token_.substr(0, 63)}}},
           Case{"bare token", {{"Origin", origin_}, {"Authorization", token_}}},
           Case{"token in query only", {{"Origin", origin_}}},
           Case{"no origin", {{"Authorization", "Bearer " + token_}}},
           Case{"other site",
                {{"Origin", "http://evil.example"}, {"Authorization", "Bearer " + token_}}},
           Case{"localhost origin",
                {{"Origin", "http://localhost:" + std::to_string(port_)},
                 {"Authorization", "Bearer " + token_}}},
           Case{"renamed host",
                {{"Host", "evil.example:" + std::to_string(port_)},
                 {"Origin", origin_},
                 {"Authorization", "Bearer " + token_}}},
       }) {
    httplib::Result res = post(c.headers, body);
    ASSERT_TRUE(res) << c.label;
    EXPECT_EQ(res->status, 403) << c.label;
    EXPECT_EQ(res->body, R"({"error":"拒绝访问"})") << c.label;
  }
  // The same request with everything in place goes through.
  EXPECT_EQ(call(body).at("result").as_object().at("schema_version"), 2);
  EXPECT_EQ(log_text().find(token_), std::string::npos);
}

TEST_F(BrowserHostTest, ServesThePageWithTheBridgeIncluded) {
  httplib::Client client("127.0.0.1", port_);
  for (const char* path : {"/", "/index.html"}) {
    httplib::Result page = client.Get(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->status, 200) << path;
    EXPECT_EQ(page->body,
              "<!DOCTYPE html>\n<html><head><script src=\"/__quillmoor/bridge.js\"></script>"
              "<title>t</title></head><body>页面</body></html>\n")
        << path;
  }
  httplib::Result script = client.Get(kBridgeScriptPath);
  ASSERT_TRUE(script);
  EXPECT_NE(script->body.find(R"("get_state")"), std::string::npos);
  EXPECT_EQ(script->body.find(token_), std::string::npos);
  httplib::Result asset = client.Get("/app.js");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->body, "let x = 1;\n");
  for (const char* path : {"/../version.json", "/%2e%2e/%2e%2e/appdata", "/missing.js"}) {
    httplib::Result res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
  // Another name for this machine is not this server.
  httplib::Result renamed = client.Get("/", {{"Host", "localhost:" + std::to_string(port_)}});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->status, 403);
}

TEST_F(BrowserHostTest, ConcurrentCallsAndControlsAnswerAsTheHeadlessHost) {
  std::vector<std::future<json::object>> calls;
  for (int i = 0; i < 20; ++i) {
    calls.push_back(std::async(std::launch::async, [this, i] {
      return call(R"({"id": )" + std::to_string(i) + R"(, "call": "get_state", "args": []})");
    }));
  }
  for (int i = 0; i < 20; ++i) {
    json::object answer = calls[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(answer.at("id"), i);
    EXPECT_TRUE(answer.contains("result")) << json::value(answer);
  }
  EXPECT_EQ(call(R"({"id": "u", "call": "no_such_call"})").at("error"),
            "未知的桥接调用：no_such_call");
  EXPECT_EQ(call(R"({"id": 1, "control": "dialog", "answer": "/tmp/a.json"})").at("result"), true);
  EXPECT_EQ(call(R"({"id": 2, "call": "resize_window", "args": [500, 300, 4, 5]})").at("result"),
            true);
  json::object window = call(R"({"id": 3, "control": "window"})").at("result").as_object();
  EXPECT_EQ(json::array({window.at("width"), window.at("height"), window.at("x"), window.at("y")}),
            json::array({760, 560, 4, 5}));
  httplib::Result bad = post(good_headers(), "{not json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, R"({"id":null,"error":"请求不是有效的 JSON"})");
}

// The served script itself, run by Node as a browser tab would run it.
TEST_F(BrowserHostTest, PageScriptCallsTheBridgeWithTheToken) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  httplib::Client client("127.0.0.1", port_);
  httplib::Result script = client.Get(kBridgeScriptPath);
  ASSERT_TRUE(script);
  write_text(root() / "bridge.js", script->body);
  std::string command = "node '" + std::string(QUILLMOOR_SOURCE_DIR) +
                        "/tests/shell/browser_bridge_harness.js' " + origin_ + " " + token_ + " '" +
                        (root() / "bridge.js").string() + "' > '" +
                        (root() / "seen.json").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(core::parse_json(read_text(root() / "seen.json")), json::parse(R"({
    "addressAfter": "/?view=2#top", "tokenKept": true, "frozen": true, "concurrent": 20,
    "failure": "任务不存在", "memo": "备忘 ✓", "reloaded": "备忘 ✓", "stranger": "拒绝访问"})"));
}

TEST_F(BrowserHostTest, ClosingTheWindowEndsTheHost) {
  EXPECT_EQ(call(R"({"id": 1, "call": "window_action", "args": ["close"]})").at("result"), true);
  EXPECT_EQ(wait_for_exit(), 0);
  std::string log = log_text();
  EXPECT_NE(log.find("] Desktop window created\n"), std::string::npos);
  EXPECT_NE(log.find("] Desktop event loop exited\n"), std::string::npos);
}

TEST_F(BrowserHostTest, TerminationEndsTheHostCleanly) {
  kill(pid_, SIGTERM);
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_NE(log_text().find("] Desktop event loop exited\n"), std::string::npos);
}

}  // namespace
}  // namespace quillmoor::shell
