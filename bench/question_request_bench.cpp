// How long a question takes to reach the model on a large notebook, as the page
// sees it: from the start_copilot_stream call written to the headless host until
// the model (a local Ollama-format fake) has the whole request, and until the call
// itself is answered. Three questions per program run: the first after start, the
// same again, and one after an edit, each a few seconds after the one before, as a
// user asks them (the first question starts the index's reading of the notebook,
// which goes on beside the user reading the answer).
//
// build/question_request_bench [scale] [runs] [program]   (scale 18000 ≈ 19 MB, 1000 ≈ 1 MB)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.h"
#include "core/files.h"
#include "core/json.h"
#include "spawned_program.h"
#include "synthetic_notebook.h"

namespace quillmoor::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A model that answers every request at once with one short piece, noting when
// each request arrived whole.
class FakeModel {
 public:
  FakeModel() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen for the fake model");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeModel() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // When the `count`th request arrived, once it has.
  Clock::time_point arrival(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return arrivals_.size() >= count; });
    return arrivals_[count - 1];
  }

 private:
  void serve() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      if (read_request(connection)) {
        {
          std::lock_guard guard(mutex_);
          arrivals_.push_back(Clock::now());
        }
        arrived_.notify_all();
        const std::string body =
            R"({"message": {"role": "assistant", "content": "好的"}, "done": true})"
            "\n";
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        for (std::size_t sent = 0; sent < answer.size();) {
          const ssize_t n = ::write(connection, answer.data() + sent, answer.size() - sent);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
      }
      ::close(connection);
    }
  }

  // Reads the head and as much body as it announces.
  static bool read_request(int connection) {
    std::string text;
    char buffer[65536];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
      if (head_end != std::string::npos && text.size() >= head_end + 4 + wanted) return true;
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) return false;
      text.append(buffer, static_cast<std::size_t>(n));
      if (head_end == std::string::npos &&
          (head_end = text.find("\r\n\r\n")) != std::string::npos) {
        std::string head = text.substr(0, head_end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = head.find("content-length:");
        if (at != std::string::npos) wanted = std::stoul(head.substr(at + 15));
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Clock::time_point> arrivals_;
};

void expect_result(std::string_view answer, const char* what) {
  if (answer.find("\"result\"") == std::string::npos) {
    throw std::runtime_error(std::string(what) + " failed: " + std::string(answer.substr(0, 200)));
  }
}

struct Question {
  double answered = 0;   // start_copilot_stream answered
  double requested = 0;  // the model has the request
};

constexpr auto kPause = std::chrono::seconds(3);

constexpr const char* kQuestion =
    R"([{"messages": [{"role": "user", "content": "明天有哪些客户评审的计划需要优先安排？"}]}])";

int run(int argc, char** argv) {
  const std::size_t scale = argc > 1 ? std::stoul(argv[1]) : 18000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  const fs::path program =
      argc > 3 ? fs::path(argv[3]) : fs::read_symlink("/proc/self/exe").parent_path() / "quillmoor";

  json::object document = synthetic_notebook(scale);
  document["last_saved"] = "2026-07-31 18:30:00";
  const std::string saved = core::to_json_indented(document);

  std::vector<std::vector<double>> answered(3), requested(3);
  for (int r = 0; r < runs; ++r) {
    Scratch root;
    const fs::path data = root.path / "appdata" / "QuillmoorNotebook" / "data";
    fs::create_directories(data);
    fs::create_directories(root.path / "home");
    core::write_file_atomic(data / "notes.json", saved);
    FakeModel model;
    SpawnedProgram host(program, root.path, {"--headless", "--unbound"});
    int id = 0;
    expect_result(host.call(++id, "get_state", "[]"), "get_state");
    expect_result(host.call(++id, "update_agent_config",
                            R"([{"model": {"provider": "ollama", "base_url": ")" +
                                model.base_url() + R"(", "model": "qwen"}}])"),
                  "update_agent_config");
    for (std::size_t q = 0; q < 3; ++q) {
      if (q > 0) std::this_thread::sleep_for(kPause);
      if (q == 2) {
        expect_result(host.call(++id, "add_todo", R"([{"text": "基准测试的新任务"}])"), "add_todo");
      }
      const auto start = Clock::now();
      const std::string started(host.call(++id, "start_copilot_stream", kQuestion));
      const auto answered_at = Clock::now();
      expect_result(started, "start_copilot_stream");
      answered[q].push_back(ms_between(start, answered_at));
      requested[q].push_back(ms_between(start, model.arrival(q + 1)));
      const std::size_t at = started.find("\"job_id\":\"");
      const std::string job = started.substr(at + 10, 36);
      // The job ends before the next question, so nothing of it runs into the next.
      while (std::string(host.call(++id, "poll_copilot_stream", "[\"" + job + "\"]"))
                 .find("\"done\":true") == std::string::npos) {
      }
    }
    host.finish();
  }

  std::printf("machine: %s\n", machine().c_str());
  std::printf("program: %s\nnotebook: scale %zu, %.1f MB, %d runs\n\n", program.c_str(), scale,
              static_cast<double>(saved.size()) / 1e6, runs);
  std::printf("| question | call answered (median) | request at the model (median, min–max) |\n");
  std::printf("|---|---|---|\n");
  const char* names[] = {"first after start", "the same again", "after one edit (add_todo)"};
  for (std::size_t q = 0; q < 3; ++q) {
    std::vector<double> sorted = requested[q];
    std::sort(sorted.begin(), sorted.end());
    std::printf("| %s | %.1f ms | %.1f ms (%.1f–%.1f) |\n", names[q], median(answered[q]),
                median(requested[q]), sorted.front(), sorted.back());
  }
  return 0;
}

}  // namespace
}  // namespace quillmoor::bench

int main(int argc, char** argv) {
  try {
    return quillmoor::bench::run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "question_request_bench: %s\n", failure.what());
    return 1;
  }
}
