// Connections to the browser host wait here until a whole request has arrived;
// only then does a worker answer it. A client that sends slowly holds a socket
// but never a worker, and one that takes too long is cut off, so a few slow or
// idle clients cannot keep the page from its answers.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillmoor::core {
class WorkerPool;
}

namespace quillmoor::shell {

using core::WorkerPool;

// A listening TCP socket on 127.0.0.1 (`port` 0 takes a free one).
struct LoopbackListener {
  int fd = -1;
  int port = 0;
};
// Throws std::runtime_error when the port cannot be had.
LoopbackListener listen_on_loopback(int port);

class RequestGate {
 public:
  // Answers the one request `stream` holds; false, or `connection_closed`,
  // ends the connection (as httplib's own request processing does).
  using Serve =
      std::function<bool(httplib::Stream& stream, bool close_connection, bool& connection_closed)>;

  struct Limits {
    std::size_t workers = 32;
    std::size_t max_body = 64u << 20;
  };

  RequestGate(Serve serve, Limits limits);
  ~RequestGate();
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // Serves connections arriving on `listener` (which it closes at the end)
  // until stop() is called or `stop_fd` becomes readable, then waits for the
  // requests already with a worker.
  void run(int listener, int stop_fd);
  // Ends run(), from any thread; a stop asked for before run() starts counts.
  void stop();

 private:
  struct Connection;
  void hand_over(Connection& connection, WorkerPool& workers);
  void give_back(int fd, std::string rest, bool keep);

  Serve serve_;
  Limits limits_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> busy_{0};
  std::mutex returned_mutex_;
  std::vector<std::pair<int, std::string>> returned_;  // kept-open connections back from workers
};

}  // namespace quillmoor::shell
