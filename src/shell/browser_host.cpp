#include "shell/browser_host.h"
#include "core/ascii.h"
#include "core/messages.h"
#include "core/sodium.h"

#include <fcntl.h>
#include <httplib.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "bridge/dispatch.h"
#include "core/files.h"
#include "core/log.h"
#include "shell/headless_host.h"
#include "shell/page_scripts.h"
#include "shell/request_gate.h"
#include "shell/scripted_window.h"

namespace quillmoor::shell {

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;
// Enough for many slow calls at once; a request holds one only once it has
// fully arrived.
constexpr std::size_t kServerThreads = 32;
constexpr std::size_t kMaxRequestBytes = 64u << 20;

std::string new_token() {
  core::ensure_sodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool same_secret(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() &&
         sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

// The library parses and routes each request; the gate decides when one has
// arrived whole and hands it over.
class BridgeServer : public httplib::Server {
 public:
  bool serve(httplib::Stream& stream, bool close_connection, bool& connection_closed) {
    return process_request(stream, close_connection, connection_closed, nullptr);
  }
};

// The browser tab's window: there is none to size or show dialogs in, so the
// scripted window records what is asked; closing it ends the host.
class ServedWindow : public ScriptedWindow {
 public:
  explicit ServedWindow(std::shared_ptr<RequestGate> gate)
      : ScriptedWindow(kWindowWidth, kWindowHeight), gate_(std::move(gate)) {}
  void destroy() override {
    ScriptedWindow::destroy();
    gate_->stop();
  }

 private:
  std::shared_ptr<RequestGate> gate_;
};

// Written to by the signal handler, read by the host's loop: a signal that
// comes before the loop runs waits in the pipe until it does.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t written = write(stop_pipe[1], &byte, 1);
  errno = saved;
}

// The checks read one value of each; a request carrying two could pass them
// with one while something else reads the other.
bool has_doubled_credentials(const httplib::Request& req) {
  for (const char* name : {"Host", "Origin", "Authorization"}) {
    if (req.get_header_value_count(name) > 1) return true;
  }
  return false;
}

void answer_text(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(body), "application/json; charset=utf-8");
}

void answer_json(httplib::Response& res, int status, const json::value& body) {
  answer_text(res, status, core::to_json_compact(body));
}

}  // namespace

void catch_stop_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::runtime_error("无法准备停止信号的处理");
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // These are how the host is ended, so they must reach it even when the
    // program was started with them blocked; one already waiting lands now.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  });
}

std::string with_bridge_script(const std::string& html) {
  const std::string tag = std::string("<script src=\"") + kBridgeScriptPath + "\"></script>";
  const std::string lower = core::ascii_lower(html);
  std::size_t head = lower.find("<head");
  if (head != std::string::npos) {
    std::size_t end = lower.find('>', head);
    if (end != std::string::npos) return html.substr(0, end + 1) + tag + html.substr(end + 1);
  }
  // No head: ahead of everything but a doctype.
  std::size_t start = 0;
  if (lower.starts_with("<!doctype")) {
    std::size_t end = lower.find('>');
    if (end != std::string::npos) start = end + 1;
  }
  return html.substr(0, start) + tag + html.substr(start);
}

void run_browser_host(bridge::DesktopApi& api, const platform::Locations& locations, int port,
                      std::ostream& out) {
  catch_stop_signals();
  BridgeServer server;
  server.set_payload_max_length(kMaxRequestBytes);
  LoopbackListener listener = listen_on_loopback(port);
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{listener.fd};
  const std::string token = new_token();
  const std::string host = "127.0.0.1:" + std::to_string(listener.port);
  const std::string origin = "http://" + host;
  const std::string script = browser_bridge_script(bridge::bridge_call_names(), kBridgeEndpoint);
  // Shared with the window, which the bridge keeps after this call returns.
  auto gate = std::make_shared<RequestGate>(
      [&server](httplib::Stream& stream, bool close_connection, bool& connection_closed) {
        return server.serve(stream, close_connection, connection_closed);
      },
      RequestGate::Limits{kServerThreads, kMaxRequestBytes});
  auto window = std::make_shared<ServedWindow>(gate);
  api.bind_window(window);
  core::log_event("Desktop window created");

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    using Handled = httplib::Server::HandlerResponse;
    // A page elsewhere that renamed itself to this address still sends its own Host.
    if (has_doubled_credentials(req) || req.get_header_value("Host") != host) {
      answer_json(res, 403, json::object{{"error", "拒绝访问"}});
      return Handled::Handled;
    }
    if ((req.method == "GET" || req.method == "HEAD") &&
        (req.path == "/" || req.path == "/index.html")) {
      std::optional<std::string> page = core::try_read_file(locations.web_root / "index.html");
      if (!page) {
        answer_json(res, 404, json::object{{"error", "页面不存在"}});
      } else {
        res.set_header("Cache-Control", "no-store");
        res.set_content(with_bridge_script(*page), "text/html; charset=utf-8");
      }
      return Handled::Handled;
    }
    return Handled::Unhandled;
  });
  server.Get(kBridgeScriptPath, [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(script, "text/javascript; charset=utf-8");
  });
  server.Post(kBridgeEndpoint, [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Origin") != origin ||
        !same_secret(req.get_header_value("Authorization"), "Bearer " + token)) {
      answer_json(res, 403, json::object{{"error", "拒绝访问"}});
      return;
    }
    std::optional<json::value> request = core::parse_json(req.body);
    if (!request) {
      answer_json(res, 400, json::object{{"id", nullptr}, {"error", messages::REQUEST_NOT_JSON}});
      return;
    }
    answer_text(res, 200, handle_request(api, window.get(), *request));
  });
  server.set_file_extension_and_mimetype_mapping("mjs", "text/javascript");
  if (!server.set_mount_point("/", locations.web_root.string())) {
    throw std::runtime_error("前端目录无法读取：" + locations.web_root.string());
  }

  out << origin << "/?token=" << token << std::endl;
  gate->run(std::exchange(listener.fd, -1), stop_pipe[0]);
}

}  // namespace quillmoor::shell
