#include "shell/browser_host.h"
#include "core/sodium.h"

#include <fcntl.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "bridge/dispatch.h"
#include "core/files.h"
#include "core/log.h"
#include "shell/headless_host.h"
#include "shell/page_scripts.h"
#include "shell/scripted_window.h"

namespace quillmoor::shell {

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;
// Enough for many slow calls at once; each open connection holds one.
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

// The browser tab's window: there is none to size or show dialogs in, so the
// scripted window records what is asked; closing it ends the host.
class ServedWindow : public ScriptedWindow {
 public:
  explicit ServedWindow(std::shared_ptr<httplib::Server> server)
      : ScriptedWindow(kWindowWidth, kWindowHeight), server_(std::move(server)) {}
  void destroy() override {
    ScriptedWindow::destroy();
    server_->stop();
  }

 private:
  std::shared_ptr<httplib::Server> server_;
};

int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t written = write(stop_pipe[1], &byte, 1);
}

// SIGINT and SIGTERM stop the server, so the host ends as when the window closes.
void watch_stop_signals(std::shared_ptr<httplib::Server> server) {
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::thread([server = std::move(server)] {
    char byte = 0;
    while (read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    server->stop();
  }).detach();
}

void answer_json(httplib::Response& res, int status, const json::value& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(core::to_json_compact(body), "application/json; charset=utf-8");
}

}  // namespace

std::string with_bridge_script(const std::string& html) {
  const std::string tag = std::string("<script src=\"") + kBridgeScriptPath + "\"></script>";
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
  // Shared with the window and the signal thread, which may outlive this call.
  auto shared_server = std::make_shared<httplib::Server>();
  httplib::Server& server = *shared_server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server.set_payload_max_length(kMaxRequestBytes);
  int listening = -1;
  server.set_socket_options([&listening](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                        : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    throw std::runtime_error("无法在 127.0.0.1:" + std::to_string(port) + " 上监听");
  }
  // The library listens with a backlog of 5; a page opening many calls at once
  // would see connections dropped and retried, so widen it.
  if (listening >= 0) ::listen(listening, SOMAXCONN);
  const std::string token = new_token();
  const std::string host = "127.0.0.1:" + std::to_string(bound);
  const std::string origin = "http://" + host;
  const std::string script = browser_bridge_script(bridge::bridge_call_names(), kBridgeEndpoint);
  auto window = std::make_shared<ServedWindow>(shared_server);
  api.bind_window(window);
  core::log_event("Desktop window created");

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    using Handled = httplib::Server::HandlerResponse;
    // A page elsewhere that renamed itself to this address still sends its own Host.
    if (req.get_header_value("Host") != host) {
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
      answer_json(res, 400, json::object{{"id", nullptr}, {"error", "请求不是有效的 JSON"}});
      return;
    }
    answer_json(res, 200, handle_request(api, window.get(), *request));
  });
  server.set_file_extension_and_mimetype_mapping("mjs", "text/javascript");
  if (!server.set_mount_point("/", locations.web_root.string())) {
    throw std::runtime_error("前端目录无法读取：" + locations.web_root.string());
  }

  watch_stop_signals(shared_server);
  out << origin << "/?token=" << token << std::endl;
  server.listen_after_bind();
}

}  // namespace quillmoor::shell
