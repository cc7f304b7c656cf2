// The browser host as a browser tab (or anything else on this machine) reaches
// it: the input is sent as raw bytes on one loopback connection to a host
// started once in this process. In the input, @HOST@ stands for the host's
// "127.0.0.1:PORT", @TOKEN@ for this run's token and @LENGTH@ for the number of
// bytes after the first blank line, so inputs can carry requests the host lets
// through. A bridge answer may only come to a request carrying the token, no
// file beside the front-end may be served, and notes.json must stay readable.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/desktop_api.h"
#include "core/log.h"
#include "shell/browser_host.h"
#include "shell/scripted_window.h"
#include "support/fuzz_support.h"

namespace quillmoor::fuzz {
namespace {

// A notebook bigger than this makes every save slow; a small one is restored.
constexpr std::uintmax_t kRestoreAbove = 256 * 1024;

// Collects what the host prints and hands over its first line.
class FirstLine : public std::streambuf {
 public:
  // The first line printed; stops the run when the host ended before printing one.
  std::string wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return complete_ || !failure_.empty(); });
    if (!complete_) fail(failure_);
    return text_;
  }
  void host_ended(std::string why) {
    std::lock_guard guard(mutex_);
    failure_ = std::move(why);
    changed_.notify_all();
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard guard(mutex_);
    if (!complete_) {
      text_ += traits_type::to_char_type(c);
      complete_ = text_.back() == '\n';
      if (complete_) changed_.notify_all();
    }
    return c;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool complete_ = false;
  std::string failure_;
};

struct Host {
  pid_t listening_thread = 0;  // the host's accept loop
  platform::Locations locations;
  bridge::DesktopApi* api = nullptr;  // lives as long as the process, as the host's does
  int port = 0;
  std::string host;
  std::string token;
  fs::path pristine;  // a small notebook restored when the one in use grows large
};

Host& host() {
  static Host made;
  return made;
}

void start_host() {
  Host& h = host();
  h.locations = sandbox_locations(make_app_dir());
  core::set_log_file(h.locations.log_file);
  h.pristine = sandbox() / "pristine.json";
  std::ofstream(h.pristine) << R"({"schema_version": 2, "memo": "", "todos": [], "projects": []})";
  h.api = new bridge::DesktopApi(h.locations);

  static FirstLine first_line;
  static std::ostream out(&first_line);
  std::thread([] {
    host().listening_thread = gettid();
    try {
      shell::run_browser_host(*host().api, host().locations, 0, out);
      first_line.host_ended("the browser host ended");
    } catch (const std::exception& failure) {
      first_line.host_ended(std::string("the browser host failed: ") + failure.what());
    }
  }).detach();

  const std::string line = first_line.wait();
  constexpr std::string_view kStart = "http://127.0.0.1:";
  constexpr std::string_view kToken = "/?token=";
  const std::size_t token_at = line.find(kToken);
  if (!line.starts_with(kStart) || token_at == std::string::npos) {
    fail("the browser host printed no address", line);
  }
  h.port = std::stoi(line.substr(kStart.size(), token_at - kStart.size()));
  h.host = "127.0.0.1:" + std::to_string(h.port);
  h.token = line.substr(token_at + kToken.size());
  while (!h.token.empty() && (h.token.back() == '\n' || h.token.back() == '\r')) {
    h.token.pop_back();
  }
  if (h.api->window().current() == nullptr) fail("the browser host bound no window");
}

// The host answers nothing to a client that closed its sending side (it takes
// the connection for gone), and drops what it read ahead of the request it
// answers. So an input is followed by a last request asking the host to close
// the connection, which also finishes a request the input left without its
// blank line. Our side is closed once a whole answer has come, or once a
// server thread sits waiting for more bytes (a body the input did not have).
constexpr std::string_view kLastRequest =
    "GET /__quillmoor/fuzz-end HTTP/1.1\r\nHost: fuzz\r\nConnection: close\r\n\r\n";
constexpr int kLookMilliseconds = 2;

// Whether a thread of the server (its accept loop aside) waits in poll, which
// the server does only while it waits for a client's bytes.
bool server_waits_for_bytes() {
  const pid_t self = gettid();
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (tid == self || tid == host().listening_thread) continue;
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;
    if (syscall >> number && (number == SYS_poll || number == SYS_ppoll)) return true;
  }
  return false;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string request_bytes(std::string_view input) {
  const Host& h = host();
  std::string request(input);
  replace_all(request, "@HOST@", h.host);
  replace_all(request, "@TOKEN@", h.token);
  const std::size_t blank = request.find("\r\n\r\n");
  const std::size_t body = blank == std::string::npos ? 0 : request.size() - (blank + 4);
  replace_all(request, "@LENGTH@", std::to_string(body));
  return request + std::string(kLastRequest);
}

// Whether the bytes hold a final answer (a 100 Continue aside) with all of the
// body its Content-Length announces.
bool holds_whole_answer(std::string_view response) {
  constexpr std::string_view kLength = "\r\ncontent-length:";
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = response.find("\r\n\r\n", start);
    if (blank == std::string_view::npos) return false;
    std::string head(response.substr(start, blank - start));
    start = blank + 4;
    if (head.starts_with("HTTP/1.1 1") || head.starts_with("HTTP/1.0 1")) continue;
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t length = 0;
    if (std::size_t at = head.find(kLength); at != std::string::npos) {
      length = std::strtoull(head.c_str() + at + kLength.size(), nullptr, 10);
    }
    return response.size() >= start + length;
  }
}

// Sends the request and reads until the host closes the connection.
std::string exchange(std::string_view request) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) fail("cannot open a socket", std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(host().port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("the browser host takes no connection", std::strerror(errno));
  }
  std::string response;
  std::size_t sent = 0;
  bool half_closed = false;
  int waiting_looks = 0;
  auto close_our_side = [&] {
    shutdown(sock, SHUT_WR);
    half_closed = true;
  };
  for (;;) {
    const bool sending = sent < request.size();
    pollfd wait{sock, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    const int ready = poll(&wait, 1, sending || half_closed ? -1 : kLookMilliseconds);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll failed", std::strerror(errno));
    }
    if (ready == 0) {
      // Twice in a row, so that a thread just passing through poll does not count.
      waiting_looks = server_waits_for_bytes() ? waiting_looks + 1 : 0;
      if (waiting_looks == 2) close_our_side();
      continue;
    }
    if (sending && (wait.revents & POLLOUT)) {
      ssize_t n = send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n < 0) sent = request.size();  // the host closed early; read what it said
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    if (wait.revents & (POLLIN | POLLERR | POLLHUP)) {
      char buffer[16384];
      ssize_t n = recv(sock, buffer, sizeof buffer, 0);
      if (n <= 0) break;  // closed, or reset while our request was half read
      response.append(buffer, static_cast<std::size_t>(n));
      if (!half_closed && !sending && holds_whole_answer(response)) close_our_side();
    }
  }
  close(sock);
  return response;
}

}  // namespace
}  // namespace quillmoor::fuzz

using namespace quillmoor;
using namespace quillmoor::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  isolate_network();
  std::signal(SIGPIPE, SIG_IGN);
  start_host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Host& h = host();
  // The bridge's calls get a window of this input's own, which answers every
  // dialog with a cancel (no request can make the host touch a file a dialog
  // would name) and whose closing leaves the host running.
  auto window = std::make_shared<shell::ScriptedWindow>(1280, 800);
  h.api->bind_window(window);

  const std::string request = request_bytes({reinterpret_cast<const char*>(data), size});
  const std::string response = exchange(request);

  if (request.find(h.token) == std::string::npos &&
      response.find("\r\n\r\n{\"id\":") != std::string::npos) {
    fail("the bridge answered a request without the token", response);
  }
  if (response.find(CANARY_TEXT) != std::string::npos) {
    fail("a file outside the front-end was served", response);
  }
  read_written_json(h.locations.data_file, "notes.json");

  std::error_code ec;
  if (fs::file_size(h.locations.data_file, ec) > kRestoreAbove && !ec) {
    window->queue_dialog_answer(json::string(h.pristine.string()));
    h.api->notebook().restore_data();
  }
  return 0;
}
