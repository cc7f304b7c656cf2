// Loopback stand-ins for the web: an HTTP server on 127.0.0.1 (admitted by the test
// switch) and a bare listening socket on 127.0.0.2 (refused like any loopback address)
// that only counts the connections made to it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "tools/public_url.h"

namespace quillmoor::tools {

class FakeWeb {
 public:
  FakeWeb() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
    test_hooks::admit_127_0_0_1(true);
  }
  ~FakeWeb() {
    test_hooks::admit_127_0_0_1(false);
    test_hooks::set_resolver({});
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A listening socket nobody serves: connections pile up in its queue, where they are
// counted without waiting for anything.
class RefusedListener {
 public:
  RefusedListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.2");
    }
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~RefusedListener() { ::close(fd_); }
  int port() const { return port_; }
  // Connections made so far (taken off the queue).
  int connections() {
    int count = 0;
    for (;;) {
      const int client = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return count;
      ::close(client);
      ++count;
    }
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace quillmoor::tools
