// The browser host driven over loopback HTTP, as a browser tab would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "core/json.h"
#include "shell/browser_host.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace quillmoor::shell {
namespace {

using namespace std::chrono_literals;
using quillmoor::testing::ChildProcess;
using quillmoor::testing::exited;
using quillmoor::testing::read_text;
using quillmoor::testing::SpawnOptions;
using quillmoor::testing::Stream;
using quillmoor::testing::write_text;
namespace fs = std::filesystem;

// Each test gets a data folder and a small built page under app/ai-workspace-ui/dist/client.
// Unless start_in_set_up_ is cleared, it also gets a running `quillmoor --serve`, whose port and
// token are read from the first line of its output.
class BrowserHostTest : public quillmoor::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // The page's head is where the host must insert its bridge script tag, as
    // ServesThePageWithTheBridgeIncluded checks.
    write_text(app_dir() / "ai-workspace-ui" / "dist" / "client" / "index.html",
               "<!DOCTYPE html>\n<html><head><title>t</title></head><body>页面</body></html>\n");
    write_text(app_dir() / "ai-workspace-ui" / "dist" / "client" / "app.js", "let x = 1;\n");
    // A subclass can clear start_in_set_up_ in its constructor, which runs before SetUp, and start
    // the host itself.
    if (start_in_set_up_) start();
  }

  fs::path app_dir() const { return root() / "app"; }
  std::vector<std::string> serve_command() const {
    return {QUILLMOOR_BINARY, "--serve", "--app-dir", app_dir().string()};
  }

  // Starts `quillmoor --serve` and reads the address it prints.
  void start() {
    // Standard output is piped so that its first line can be read.
    host_.emplace(serve_command(), SpawnOptions().out(Stream::pipe()));
    std::string line = host_->read_line().value_or("<no address>");
    std::smatch parts;
    // The line must hold the loopback address, a port and a 64-digit lower-case hex token in the
    // query; anything else fails here before any request is sent.
    ASSERT_TRUE(std::regex_match(line, parts,
                                 std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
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
    // Each post uses a fresh client, so calls made from several threads share no connection.
    return client.Post(kBridgeEndpoint, headers, body, "application/json");
  }
  json::object call(const std::string& body) {
    httplib::Result res = post(good_headers(), body);
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    // A failed connection yields an empty object, so the caller's later .at lookups fail the test
    // instead of reading a missing response.
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << res->body;
    return core::parse_json(res->body)->as_object();
  }

  std::string log_text() const { return read_text(data_root() / "desktop.log"); }

  // A connection of its own to the host, for requests written out by hand.
  int connect_to_host() const {
    // SOCK_CLOEXEC keeps this socket from being inherited by child processes the test starts.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  // Reads until the host closes the connection; `give_up` only bounds a failure.
  static std::string read_to_end(int fd, std::chrono::steady_clock::time_point give_up) {
    std::string received;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      pollfd ready{fd, POLLIN, 0};
      // An expired budget, or a poll that times out or fails, adds the <still open> mark, so
      // callers can tell a connection the host closed from one it left open.
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        received += "<still open>";
        break;
      }
      char buffer[4096];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // Zero means the host closed the connection; a negative result ends the read as well.
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
  }

  // Sends `request` as it stands and returns all that comes back.
  std::string exchange_all(const std::string& request) const {
    int fd = connect_to_host();
    EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string answer = read_to_end(fd, std::chrono::steady_clock::now() + 30s);
    close(fd);
    return answer;
  }
  // The same, down to the answer's status line.
  std::string exchange(const std::string& request) const {
    std::string answer = exchange_all(request);
    // Keeps the text up to the first CRLF, e.g. "HTTP/1.1 403 Forbidden", or the whole answer when
    // there is none.
    return answer.substr(0, answer.find("\r\n"));
  }

  bool start_in_set_up_ = true;
  std::optional<ChildProcess> host_;
  int port_ = 0;
  std::string token_, origin_;
};

TEST_F(BrowserHostTest, BridgeNeedsTheTokenAndThisServersOwnAddress) {
  const std::string body = R"({"id": 1, "call": "get_state", "args": []})";
  std::string wrong_token = token_;
  // Changes only the first character, so the wrong token keeps the right length and form.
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
  // The token stays out of the log whether requests were refused or passed.
  EXPECT_EQ(log_text().find(token_), std::string::npos);
}

// Each check reads one value, so a request naming a second Host, Origin or
// token could pass with the right one while a later reader takes the other.
TEST_F(BrowserHostTest, DoubledAddressOrTokenHeadersAreRefused) {
  const std::string body = R"({"id": 1, "call": "get_state", "args": []})";
  // The requests are built as raw text, so each case controls exactly which header lines are sent
  // and how they are spelled.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string origin = "Origin: " + origin_ + "\r\n";
  const std::string token = "Authorization: Bearer " + token_ + "\r\n";
  auto bridge = [&](const std::string& headers) {
    return "POST /__quillmoor/bridge HTTP/1.1\r\n" + headers +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  };
  auto page = [&](const std::string& headers) {
    return "GET / HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
  };
  struct Case {
    std::string label, request, status;
  };
  for (const Case& c : {
           // The first two cases show that the hand-written requests are acceptable in themselves,
           // so each 403 or 400 below comes from the one line added.
           Case{"as the page sends it", bridge(host + origin + token), "HTTP/1.1 200 OK"},
           Case{"page as a browser asks", page(host), "HTTP/1.1 200 OK"},
           Case{"a second host", bridge(host + "Host: evil.example\r\n" + origin + token),
                "HTTP/1.1 403 Forbidden"},
           Case{"the same host twice", bridge(host + host + origin + token),
                "HTTP/1.1 403 Forbidden"},
           Case{"a second host in small letters",
                bridge(host + "host: evil.example\r\n" + origin + token), "HTTP/1.1 403 Forbidden"},
           Case{"a second origin",
                bridge(host + origin + "Origin: http://evil.example\r\n" + token),
                "HTTP/1.1 403 Forbidden"},
           Case{"a second token", bridge(host + origin + token + "Authorization: Bearer x\r\n"),
                "HTTP/1.1 403 Forbidden"},
           Case{"page with a second host", page(host + "Host: evil.example\r\n"),
                "HTTP/1.1 403 Forbidden"},
           // Another reader would take this for a second Host.
           Case{"a space before the colon",
                bridge(host + "Host : evil.example\r\n" + origin + token),
                "HTTP/1.1 400 Bad Request"},
           Case{"a folded line", bridge(host + origin + token + " evil\r\n"),
                "HTTP/1.1 400 Bad Request"},
           Case{"a lone line feed before a host",
                bridge(host + "X-Note: a\nHost: evil.example\r\n" + origin + token),
                "HTTP/1.1 400 Bad Request"},
       }) {
    // Only the status line is compared: a malformed header block gives 400 and a duplicated header
    // gives 403.
    EXPECT_EQ(exchange(c.request), c.status) << c.label;
  }
}

TEST_F(BrowserHostTest, ServesThePageWithTheBridgeIncluded) {
  httplib::Client client("127.0.0.1", port_);
  for (const char* path : {"/", "/index.html"}) {
    // Both / and /index.html serve the index, with the bridge script tag placed right after
    // <head>.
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
  // The script is fetched without any token, so it must not contain one.
  EXPECT_EQ(script->body.find(token_), std::string::npos);
  httplib::Result asset = client.Get("/app.js");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->body, "let x = 1;\n");
  // A path that climbs out of the page folder, plain or percent-encoded, gives 404 just as a
  // missing file does, so nothing beyond dist/client is served.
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
    // Twenty calls at once on separate threads, each with its own id, so the answers can be
    // matched to their requests.
    calls.push_back(std::async(std::launch::async, [this, i] {
      return call(R"({"id": )" + std::to_string(i) + R"(, "call": "get_state", "args": []})");
    }));
  }
  for (int i = 0; i < 20; ++i) {
    json::object answer = calls[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(answer.at("id"), i);
    EXPECT_TRUE(answer.contains("result")) << json::value(answer);
  }
  // An unknown call is answered with status 200, echoing the id with an error, whereas a body that
  // is not JSON gets 400 and a null id.
  EXPECT_EQ(call(R"({"id": "u", "call": "no_such_call"})").at("error"),
            "未知的桥接调用：no_such_call");
  // Control messages, marked by "control" instead of "call", go through the same bridge and are
  // answered in the same form.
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
  if (!quillmoor::testing::find_program("node")) GTEST_SKIP() << "node is not installed";
  httplib::Client client("127.0.0.1", port_);
  httplib::Result script = client.Get(kBridgeScriptPath);
  ASSERT_TRUE(script);
  write_text(root() / "bridge.js", script->body);
  ASSERT_EQ(
      quillmoor::testing::run_program(
          {"node", std::string(QUILLMOOR_SOURCE_DIR) + "/tests/shell/browser_bridge_harness.js",
           origin_, token_, (root() / "bridge.js").string()},
          SpawnOptions().out(Stream::file(root() / "seen.json"))),
      exited(0));
  // The findings are compared as parsed JSON, so key order and spacing do not matter.
  EXPECT_EQ(core::parse_json(read_text(root() / "seen.json")), json::parse(R"({
    "addressAfter": "/?view=2#top", "tokenKept": true, "frozen": true, "concurrent": 20,
    "failure": "任务不存在", "memo": "备忘 ✓", "reloaded": "备忘 ✓", "stranger": "拒绝访问"})"));
}

TEST_F(BrowserHostTest, ClosingTheWindowEndsTheHost) {
  // The close action is answered before the host exits, and the exit must be status 0 with the end
  // of the event loop logged.
  EXPECT_EQ(call(R"({"id": 1, "call": "window_action", "args": ["close"]})").at("result"), true);
  EXPECT_EQ(host_->wait(), exited(0));
  std::string log = log_text();
  EXPECT_NE(log.find("] Desktop window created\n"), std::string::npos);
  EXPECT_NE(log.find("] Desktop event loop exited\n"), std::string::npos);
}

TEST_F(BrowserHostTest, TerminationEndsTheHostCleanly) {
  // SIGTERM must end the host the orderly way, with status 0 and the loop's exit logged.
  host_->signal(SIGTERM);
  EXPECT_EQ(host_->wait(), exited(0));
  EXPECT_NE(log_text().find("] Desktop event loop exited\n"), std::string::npos);
}

// Requests reach the handlers whole however the client sends them: two at
// once on one connection, or a body held back until the host asks for it.
TEST_F(BrowserHostTest, RequestsArriveWholeHoweverTheyAreSent) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  // Two pipelined requests in one write; only the second asks to close, so both must be answered
  // on the same connection.
  std::string both =
      exchange_all("GET /app.js HTTP/1.1\r\n" + host + "\r\nGET /missing.js HTTP/1.1\r\n" + host +
                   "Connection: close\r\n\r\n");
  EXPECT_EQ(both.substr(0, 15), "HTTP/1.1 200 OK") << both;
  // The 404 status line follows the first body directly, which shows that the first answer's
  // length was exact and the second request was read whole.
  EXPECT_NE(both.find("\r\n\r\nlet x = 1;\nHTTP/1.1 404 Not Found\r\n"), std::string::npos) << both;

  const std::string body = R"({"id": 7, "call": "no_such_call"})";
  int fd = connect_to_host();
  std::string head = "POST /__quillmoor/bridge HTTP/1.1\r\n" + host + "Origin: " + origin_ +
                     "\r\nAuthorization: Bearer " + token_ +
                     "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n";
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string go_on(25, '\0');
  // MSG_WAITALL waits for all 25 bytes, the exact length of that status line plus the blank line
  // after it.
  EXPECT_EQ(recv(fd, go_on.data(), go_on.size(), MSG_WAITALL), 25);
  EXPECT_EQ(go_on, "HTTP/1.1 100 Continue\r\n\r\n");
  // The body is sent only after the Continue, so the handler has to wait for it rather than run on
  // the headers alone.
  send(fd, body.data(), body.size(), MSG_NOSIGNAL);
  std::string answer = read_to_end(fd, std::chrono::steady_clock::now() + 30s);
  close(fd);
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer;
  EXPECT_TRUE(answer.ends_with(R"({"id":7,"error":"未知的桥接调用：no_such_call"})")) << answer;
}

// Clients that send their headers a byte at a time hold no worker: the page's
// call is answered beside them, and each of them is cut off before long.
TEST_F(BrowserHostTest, SlowClientsNeitherHoldTheBridgeNorStay) {
  // Sixty slow connections at once; the page's call must still be answered while they are all
  // open.
  constexpr int kSlowClients = 60;
  std::vector<int> slow;
  const std::string opening =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Slow: ";
  for (int i = 0; i < kSlowClients; ++i) {
    slow.push_back(connect_to_host());
    send(slow.back(), opening.data(), opening.size(), MSG_NOSIGNAL);
  }
  std::mutex mutex;
  std::condition_variable stopped;
  bool done = false;
  std::thread trickle([&] {
    std::unique_lock lock(mutex);
    while (!done) {
      // One byte per connection every 100 ms keeps each connection active, and MSG_DONTWAIT keeps
      // a full or closed socket from blocking the trickle.
      for (int fd : slow) send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      // Waiting on the condition variable instead of sleeping lets the test stop the trickle at
      // once.
      stopped.wait_for(lock, 100ms, [&] { return done; });
    }
  });

  json::object answer = call(R"({"id": 1, "call": "get_state", "args": []})");
  const json::value* state = answer.if_contains("result");
  EXPECT_TRUE(state && state->is_object() && state->get_object().contains("schema_version"))
      << json::value(answer);
  int cut_off = 0;
  auto give_up = std::chrono::steady_clock::now() + 30s;
  for (int fd : slow) {
    // Every slow connection must be closed by the host within the shared 30-second bound, even
    // though each is still sending bytes.
    cut_off += read_to_end(fd, give_up).find("<still open>") == std::string::npos;
  }
  EXPECT_EQ(cut_off, kSlowClients);

  {
    std::lock_guard guard(mutex);
    done = true;
  }
  stopped.notify_all();
  trickle.join();
  for (int fd : slow) close(fd);
}

// The host is started with a stop signal already waiting, so it arrives
// before the server loop can be running.
class BrowserHostEarlyStopTest : public BrowserHostTest {
 protected:
  // Runs before SetUp reads the flag, so each test in this class starts its own hosts.
  BrowserHostEarlyStopTest() { start_in_set_up_ = false; }
};

TEST_F(BrowserHostEarlyStopTest, AStopBeforeServingStillEndsTheHost) {
  for (int stop : {SIGTERM, SIGINT}) {
    // No address is read here, so output goes nowhere; the host must still create its window, log
    // the loop's end and exit with status 0.
    host_.emplace(serve_command(), SpawnOptions().out(Stream::null()).pending_signal(stop));
    EXPECT_EQ(host_->wait(), exited(0)) << strsignal(stop);
    std::string log = log_text();
    EXPECT_NE(log.find("] Desktop window created\n"), std::string::npos) << strsignal(stop);
    EXPECT_NE(log.find("] Desktop event loop exited\n"), std::string::npos) << strsignal(stop);
    // The log is removed so that the next signal's run is judged by its own lines, not those of
    // the previous run.
    std::filesystem::remove(data_root() / "desktop.log");
  }
}

}  // namespace
}  // namespace quillmoor::shell
