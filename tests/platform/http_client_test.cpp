// The HTTP client (it always POSTs) against a plain-HTTP server on 127.0.0.1: redirects come back
// as they are, a silent server runs into the wait time-out, close() from another thread ends a
// waiting read, and a port nobody listens on is a connect failure.
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "support/event.h"

namespace quillmoor::platform {
namespace {

using namespace std::chrono_literals;

// A loopback server on a free port, stopped at the end of the test. `release()` lets
// handlers that wait on it go on.
class LoopbackServer {
 public:
  // Binds a free loopback port first, then serves on its own thread. The constructor spins until
  // the server runs, so a test's first request does not race the start-up.
  LoopbackServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // Releases first, so a handler still blocked in `wait_for_release` can return before the server
  // stops and its thread is joined.
  ~LoopbackServer() {
    release();
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Both a test and the destructor may call this, so a test that already released its handler is
  // still torn down cleanly.
  void release() { released_.set(); }
  void wait_for_release() { released_.wait(); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  quillmoor::testing::Event released_;
};

// Builds a request with a 60-second wait and an empty body unless a test asks otherwise.
HttpRequest request(std::string url, std::chrono::milliseconds timeout = 60s,
                    std::string body = {}) {
  HttpRequest req;
  req.url = std::move(url);
  req.timeout = timeout;
  req.body = std::move(body);
  return req;
}

// Calls `read` until it returns false, each call adding the next piece to `body`.
std::string read_all(HttpResponse& response) {
  std::string body;
  while (response.read(body)) {
  }
  return body;
}

// The handler answers with a 302 pointing at /target. `target_hits` staying 0 shows the client
// sent no second request.
TEST(HttpClient, RedirectsAreReturnedNotFollowed) {
  LoopbackServer server;
  std::atomic<int> target_hits{0};
  server.server().Post("/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.url("/target"), 302);
  });
  server.server().Post("/target", [&](const httplib::Request&, httplib::Response& res) {
    ++target_hits;
    res.set_content("followed", "text/plain");
  });

  auto response = HttpResponse::create(request(server.url("/moved")));
  response->open();
  EXPECT_EQ(response->status(), 302);
  EXPECT_NE(read_all(*response), "followed");
  response->finish();
  EXPECT_EQ(target_hits.load(), 0);
}

TEST(HttpClient, BodyArrivesWholeInPieces) {
  LoopbackServer server;
  // 300000 bytes is large enough to arrive over several reads. The echoed "head:" prefix shows the
  // request body reached the server.
  const std::string big(300000, 'x');
  server.server().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body + big, "text/plain");
  });
  auto response = HttpResponse::create(request(server.url("/echo"), 60s, "head:"));
  response->open();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(read_all(*response), "head:" + big);
  std::string more;
  // Once the body has ended, a further read returns false and adds nothing.
  EXPECT_FALSE(response->read(more));
  EXPECT_TRUE(more.empty());
}

TEST(HttpClient, SilentServerRunsIntoTheWaitTimeOut) {
  LoopbackServer server;
  server.server().Post("/silent", [&](const httplib::Request&, httplib::Response& res) {
    // The handler blocks until released, so no status line arrives and the 200 ms wait runs out
    // inside `open()`.
    server.wait_for_release();
    res.set_content("late", "text/plain");
  });
  auto response = HttpResponse::create(request(server.url("/silent"), 200ms));
  try {
    response->open();
    FAIL() << "open() returned on a server that never answered";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::timeout) << error.what();
  }
  server.release();
}

TEST(HttpClient, StalledBodyRunsIntoTheWaitTimeOut) {
  LoopbackServer server;
  server.server().Post("/stall", [&](const httplib::Request&, httplib::Response& res) {
    // The first call sends "first" and the next one blocks. `open()` therefore sees the status and
    // the first piece, and the following read runs into the time-out.
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("first", 5);
        return true;
      }
      server.wait_for_release();
      sink.done();
      return true;
    });
  });
  auto response = HttpResponse::create(request(server.url("/stall"), 200ms));
  response->open();
  EXPECT_EQ(response->status(), 200);
  std::string body;
  try {
    while (response->read(body)) {
    }
    FAIL() << "the body ended although the server never finished it";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::timeout) << error.what();
  }
  // The data read before the time-out is kept in `body`.
  EXPECT_EQ(body, "first");
  server.release();
}

TEST(HttpClient, CloseFromAnotherThreadEndsAWaitingRead) {
  LoopbackServer server;
  server.server().Post("/hold", [&](const httplib::Request&, httplib::Response& res) {
    server.wait_for_release();
    res.set_content("late", "text/plain");
  });
  // A wait far longer than the test, so only close() can end it.
  auto response = HttpResponse::create(request(server.url("/hold"), 600s));
  // `close()` may run before or during `open()`; either way `open()` is expected to throw with
  // kind `closed`.
  std::thread closer([&] { response->close(); });
  try {
    response->open();
    FAIL() << "open() returned although the response was closed";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::closed) << error.what();
  }
  closer.join();
  EXPECT_TRUE(response->closed());
  response->close();  // again, harmless
  server.release();
}

// The server is started and destroyed inside the block, so the URL names a port that no longer has
// a listener.
TEST(HttpClient, NobodyListeningIsAConnectFailure) {
  std::string url;
  {
    LoopbackServer gone;
    url = gone.url("/");
  }
  auto response = HttpResponse::create(request(url, 5s));
  try {
    response->open();
    FAIL() << "open() succeeded without a server";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::connect) << error.what();
  }
}

// `EXPECT_THROW` wraps both `create` and `open`, so the test passes whichever of the two rejects
// the address.
TEST(HttpClient, MalformedAddressIsRefusedBeforeSending) {
  EXPECT_THROW(
      {
        auto response = HttpResponse::create(request("ht!tp://[::1"));
        response->open();
      },
      HttpError);
}

}  // namespace
}  // namespace quillmoor::platform
