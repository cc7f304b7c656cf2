#include "shell/request_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/ascii.h"
#include "core/worker_pool.h"

namespace quillmoor::shell {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A kept-open connection may wait this long for its next request.
constexpr auto kIdleLimit = 5s;
// From a request's first byte to the blank line ending its headers.
constexpr auto kHeadDeadline = 5s;
// From the end of the headers to the last byte of the body.
constexpr auto kBodyDeadline = 30s;
// For writing one whole answer, counted from its first byte.
constexpr auto kWriteDeadline = 10s;
// After a failed accept (out of descriptors), the listener rests this long.
constexpr auto kAcceptPause = 100ms;
constexpr std::size_t kMaxHeadBytes = 64u << 10;
// Connections waiting here or with a worker; beyond this the oldest waiting one
// is dropped. Keeps descriptors well below what select() in the library takes.
constexpr std::size_t kMaxConnections = 400;
// Bodies held here at once, across all connections.
constexpr std::size_t kBodyBudget = 128u << 20;

bool is_token_char(char c) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kMarks.find(c) != std::string_view::npos;
}

bool same_name(std::string_view a, std::string_view b) {
  return core::ascii_equal_ignoring_case(a, b);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// What the gate needs to know of a request's headers: how long its body is,
// and whether the client waits to be told to send it.
struct Head {
  int refusal = 0;  // a status to answer with instead of serving it
  std::size_t body = 0;
  std::size_t expect_begin = 0, expect_end = 0;  // the Expect line, to take out
};

// `head` runs from the request line to the blank line, inclusive.
Head read_head(std::string_view head, std::size_t max_body) {
  Head result;
  bool has_length = false;
  std::size_t at = head.find("\r\n") + 2;
  // A lone line break, a folded line or a name with spaces would read
  // differently to different parsers, so such a request is refused outright.
  if (head.substr(0, at - 2).find_first_of("\r\n") != std::string_view::npos) {
    result.refusal = 400;
    return result;
  }
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    std::string_view line = head.substr(at, end - at);
    std::size_t line_begin = at;
    at = end + 2;
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    if (colon == std::string_view::npos || name.empty() ||
        !std::ranges::all_of(name, is_token_char) ||
        line.find_first_of("\r\n") != std::string_view::npos) {
      result.refusal = 400;
      return result;
    }
    std::string_view value = trimmed(line.substr(colon + 1));
    if (same_name(name, "Content-Length")) {
      std::size_t length = 0;
      auto [end_of_number, error] =
          std::from_chars(value.data(), value.data() + value.size(), length);
      if (has_length || value.empty() || error != std::errc() ||
          end_of_number != value.data() + value.size()) {
        result.refusal = 400;
        return result;
      }
      has_length = true;
      result.body = length;
    } else if (same_name(name, "Transfer-Encoding")) {
      // A body is taken only with its length given up front.
      result.refusal = 411;
      return result;
    } else if (same_name(name, "Expect") && same_name(value, "100-continue")) {
      result.expect_begin = line_begin;
      result.expect_end = at;
    }
  }
  if (result.body > max_body) result.refusal = 413;
  return result;
}

const char* reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Service Unavailable";
  }
}

// A last word before closing; a client too slow to take it goes without.
void refuse(int fd, int status) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  [[maybe_unused]] ssize_t sent =
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

int milliseconds_until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<decltype(wait)>(wait, 60'000));
}

// One whole request, already read, for the library to parse and answer; the
// answer goes straight to the socket.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(int fd, const std::string& request) : fd_(fd), request_(request) {}

  bool is_readable() const override { return offset_ < request_.size(); }
  bool is_writable() const override { return !write_deadline_ || Clock::now() < *write_deadline_; }

  // The request ends where its headers said it does: past that, nothing more.
  ssize_t read(char* ptr, size_t size) override {
    std::size_t n = std::min(size, request_.size() - offset_);
    std::copy_n(request_.data() + offset_, n, ptr);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!write_deadline_) write_deadline_ = Clock::now() + kWriteDeadline;
    for (;;) {
      ssize_t sent = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) return sent;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      Clock::time_point now = Clock::now();
      if (now >= *write_deadline_) return -1;
      pollfd ready{fd_, POLLOUT, 0};
      if (::poll(&ready, 1, milliseconds_until(*write_deadline_, now)) < 0 && errno != EINTR) {
        return -1;
      }
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      describe(address, ip, port);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      describe(address, ip, port);
    }
  }
  socket_t socket() const override { return fd_; }

 private:
  static void describe(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
      port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
      inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
      port = ntohs(v6.sin6_port);
    }
    ip = text;
  }

  int fd_;
  const std::string& request_;
  std::size_t offset_ = 0;
  std::optional<Clock::time_point> write_deadline_;
};

}  // namespace

LoopbackListener listen_on_loopback(int port) {
  auto failure = [port] {
    return std::runtime_error("无法在 127.0.0.1:" + std::to_string(port) + " 上监听");
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw failure();
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A page opening many calls at once needs a long queue of pending connections.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw failure();
  }
  return {fd, ntohs(address.sin_port)};
}

struct RequestGate::Connection {
  int fd = -1;
  std::string bytes;         // the request so far (and whatever came after it)
  std::size_t scanned = 0;   // where to go on looking for the blank line
  std::size_t length = 0;    // the whole request's size, once its headers are in
  std::size_t reserved = 0;  // this body's share of the budget
  Clock::time_point since;   // when it began waiting here
  Clock::time_point deadline;
};

RequestGate::RequestGate(Serve serve, Limits limits) : serve_(std::move(serve)), limits_(limits) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("无法准备浏览器服务的连接队列");
  }
}

RequestGate::~RequestGate() {
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void RequestGate::stop() {
  stop_requested_ = true;
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_[1], &byte, 1);
}

void RequestGate::give_back(int fd, std::string rest, bool keep) {
  {
    std::lock_guard guard(returned_mutex_);
    if (keep && !stopping_) {
      returned_.emplace_back(fd, std::move(rest));
    } else {
      ::close(fd);
    }
    --busy_;
  }
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_[1], &byte, 1);
}

void RequestGate::hand_over(Connection& connection, WorkerPool& workers) {
  std::string request = connection.bytes.substr(0, connection.length);
  std::string rest = connection.bytes.substr(connection.length);
  int fd = connection.fd;
  connection.fd = -1;
  ++busy_;
  workers.submit([this, fd, request = std::move(request), rest = std::move(rest)]() mutable {
    RequestStream stream(fd, request);
    bool closed = false;
    bool kept = serve_(stream, stopping_, closed) && !closed;
    give_back(fd, std::move(rest), kept);
  });
}

void RequestGate::run(int listener, int stop_fd) {
  WorkerPool workers(limits_.workers, 0);
  std::vector<Connection> waiting;
  std::size_t budget_used = 0;
  Clock::time_point listener_rests_until{};

  auto drop = [&](Connection& connection, int status) {
    if (status != 0) {
      refuse(connection.fd, status);
    } else {
      ::close(connection.fd);
    }
    connection.fd = -1;
    budget_used -= connection.reserved;
    connection.reserved = 0;
  };
  auto wait_for_request = [&](Connection& connection, Clock::time_point now) {
    connection.since = now;
    connection.deadline = now + (connection.bytes.empty() ? kIdleLimit : kHeadDeadline);
  };
  // Finds the end of the headers once they are in and sets the request's
  // length from them; false when the request was refused.
  auto examine = [&](Connection& connection, Clock::time_point now) {
    if (connection.length != 0) return true;
    std::size_t blank = connection.bytes.find("\r\n\r\n", connection.scanned);
    if (blank == std::string::npos) {
      if (connection.bytes.size() > kMaxHeadBytes) {
        drop(connection, 431);
        return false;
      }
      connection.scanned =
          connection.bytes.size() - std::min<std::size_t>(3, connection.bytes.size());
      return true;
    }
    std::size_t head_size = blank + 4;
    Head head =
        read_head(std::string_view(connection.bytes).substr(0, head_size), limits_.max_body);
    if (head.refusal == 0 && budget_used + head.body > kBodyBudget) head.refusal = 503;
    if (head.refusal != 0) {
      drop(connection, head.refusal);
      return false;
    }
    if (head.expect_end != 0) {
      // The client holds its body back until told to send it; tell it here,
      // and take the line out so that no second interim answer follows.
      if (head.body > 0 && connection.bytes.size() < head_size + head.body) {
        static constexpr std::string_view kGoOn = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] ssize_t sent =
            ::send(connection.fd, kGoOn.data(), kGoOn.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      connection.bytes.erase(head.expect_begin, head.expect_end - head.expect_begin);
      head_size -= head.expect_end - head.expect_begin;
    }
    connection.length = head_size + head.body;
    connection.reserved = head.body;
    budget_used += head.body;
    connection.deadline = now + kBodyDeadline;
    return true;
  };
  // Reads what has arrived and hands the request on once it is whole.
  auto take_in = [&](Connection& connection, Clock::time_point now) {
    for (;;) {
      if (!examine(connection, now)) return;
      if (connection.length != 0 && connection.bytes.size() >= connection.length) {
        budget_used -= connection.reserved;
        connection.reserved = 0;
        hand_over(connection, workers);
        return;
      }
      char buffer[16 << 10];
      std::size_t want = sizeof buffer;
      if (connection.length != 0)
        want = std::min(want, connection.length - connection.bytes.size());
      ssize_t n = ::recv(connection.fd, buffer, want, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        drop(connection, 0);
        return;
      }
      if (connection.bytes.empty()) connection.deadline = now + kHeadDeadline;
      connection.bytes.append(buffer, static_cast<std::size_t>(n));
    }
  };
  auto admit = [&](int fd, std::string bytes, Clock::time_point now) {
    Connection connection;
    connection.fd = fd;
    connection.bytes = std::move(bytes);
    wait_for_request(connection, now);
    waiting.push_back(std::move(connection));
    // Bytes sent ahead may already hold the whole next request.
    if (!waiting.back().bytes.empty()) take_in(waiting.back(), now);
  };
  auto sweep = [&] {
    std::erase_if(waiting, [](const Connection& connection) { return connection.fd < 0; });
  };
  auto make_room = [&]() {
    sweep();
    auto oldest = std::ranges::min_element(waiting, {}, &Connection::since);
    if (oldest == waiting.end()) return false;
    drop(*oldest, 0);
    waiting.erase(oldest);
    return true;
  };

  while (!stop_requested_) {
    Clock::time_point now = Clock::now();
    {
      std::vector<std::pair<int, std::string>> back;
      {
        std::lock_guard guard(returned_mutex_);
        back.swap(returned_);
      }
      for (auto& [fd, rest] : back) admit(fd, std::move(rest), now);
      sweep();
    }

    std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {stop_fd, POLLIN, 0}};
    bool listening = now >= listener_rests_until;
    if (listening) watched.push_back({listener, POLLIN, 0});
    std::size_t first_connection = watched.size();
    Clock::time_point next = listening ? Clock::time_point::max() : listener_rests_until;
    for (const Connection& connection : waiting) {
      watched.push_back({connection.fd, POLLIN, 0});
      next = std::min(next, connection.deadline);
    }
    int timeout = next == Clock::time_point::max() ? -1 : milliseconds_until(next, now);
    if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) break;
    now = Clock::now();

    if (watched[0].revents != 0) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (watched[1].revents != 0) break;
    for (std::size_t i = first_connection; i < watched.size(); ++i) {
      Connection& connection = waiting[i - first_connection];
      if (watched[i].revents != 0 && connection.fd >= 0) take_in(connection, now);
    }
    for (Connection& connection : waiting) {
      if (connection.fd >= 0 && connection.deadline <= now) {
        drop(connection, connection.bytes.empty() ? 0 : 408);
      }
    }
    sweep();
    if (listening && watched[2].revents != 0) {
      for (int accepted = 0; accepted < 64; ++accepted) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          // Out of descriptors: free the oldest waiting connection, or rest a while.
          if ((errno == EMFILE || errno == ENFILE) && make_room()) continue;
          if (errno != EAGAIN && errno != EWOULDBLOCK) listener_rests_until = now + kAcceptPause;
          break;
        }
        if (waiting.size() + busy_ >= kMaxConnections && !make_room()) {
          ::close(fd);
          continue;
        }
        admit(fd, {}, now);
      }
      sweep();
    }
  }

  ::close(listener);
  for (Connection& connection : waiting) {
    if (connection.fd >= 0) ::close(connection.fd);
  }
  {
    std::lock_guard guard(returned_mutex_);
    stopping_ = true;
  }
  workers.finish();
  for (auto& [fd, rest] : returned_) ::close(fd);
  returned_.clear();
}

}  // namespace quillmoor::shell
