#include "shell/headless_host.h"

#include <unistd.h>

#include <iostream>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>

#include "bridge/dispatch.h"
#include "core/json_rules.h"
#include "core/messages.h"
#include "core/worker_pool.h"
#include "shell/call_request.h"
#include "shell/input_lines.h"

namespace quillmoor::shell {

namespace {

// Enough calls at once for a script that keeps several slow ones (network,
// file copies) in flight; a longer run reuses the same threads.
constexpr std::size_t kCallWorkers = 32;
// Calls read ahead of the workers; beyond this, reading the input waits.
constexpr std::size_t kQueuedCalls = 256;

}  // namespace

HeadlessHost::HeadlessHost(bridge::DesktopApi& api, std::shared_ptr<ScriptedWindow> window)
    : api_(api), window_(std::move(window)) {}

std::string handle_request(bridge::DesktopApi& api, ScriptedWindow* window,
                           const json::value& request) {
  if (!request.is_object()) {
    return core::to_json_compact(
        json::object{{"id", nullptr}, {"error", messages::REQUEST_NOT_OBJECT}});
  }
  const json::object& fields = request.get_object();
  json::value id = core::stored_or(fields, "id", nullptr);
  auto answer = [&](std::string_view member, const json::value& value) {
    return core::to_json_compact(json::object{{"id", id}, {member, value}});
  };
  try {
    if (const json::value* control = core::member(fields, "control")) {
      if (*control == "dialog") {
        if (window == nullptr) return answer("error", messages::NO_WINDOW);
        window->queue_dialog_answer(core::stored_or(fields, "answer", nullptr));
        return answer("result", true);
      }
      if (*control == "window") {
        if (window == nullptr) return answer("error", messages::NO_WINDOW);
        return answer("result", window->state());
      }
      return answer("error", json::string("未知的控制指令：" + core::as_text(*control)));
    }
    CallRequest call = read_call_request(fields);
    // The result is often the whole public state: it is put in as written, not
    // read and written again, and the line is made around it in place (the
    // writer leaves room to spare), without a second copy of a large answer.
    std::string line = bridge::dispatch_answer(api, call.name, call.args).compact();
    line.insert(0, "{\"id\":" + core::to_json_compact(id) + ",\"result\":");
    line += '}';
    return line;
  } catch (const std::exception& error) {
    return answer("error", json::string(error.what()));
  }
}

void HeadlessHost::run(int input, std::ostream& out) {
  InputLines lines(input);
  serve([&] { return lines.next(); }, out);
}

void HeadlessHost::run(std::istream& in, std::ostream& out) {
  // std::cin, kept in step with C's stdio, hands over one character per call: a
  // request of megabytes took most of its time there. Its descriptor is read
  // in blocks instead.
  if (in.rdbuf() == std::cin.rdbuf()) return run(STDIN_FILENO, out);
  std::string line;
  serve(
      [&]() -> std::optional<std::string_view> {
        if (!std::getline(in, line)) return std::nullopt;
        return line;
      },
      out);
}

void HeadlessHost::serve(const NextLine& next_line, std::ostream& out) {
  std::mutex out_mutex;
  // An answer (a large notebook's state takes megabytes) is freed before its line
  // ends: a reader waits for the line's end before its next call, so that call
  // never finds this answer still held.
  auto answer = [&](std::string response) {
    std::lock_guard guard(out_mutex);
    out.write(response.data(), static_cast<std::streamsize>(response.size()));
    std::string().swap(response);
    out << '\n' << std::flush;
  };

  core::WorkerPool calls(kCallWorkers, kQueuedCalls);
  while (std::optional<std::string_view> line = next_line()) {
    if (line->find_first_not_of(" \t\r") == std::string_view::npos) continue;
    std::optional<json::value> request = core::parse_json(*line);
    if (!request) {
      answer(core::to_json_compact(
          json::object{{"id", nullptr}, {"error", messages::REQUEST_NOT_JSON}}));
      continue;
    }
    // Controls are answered in input order, so a dialog answer queued before a
    // call is there when that call opens its dialog.
    if (request->is_object() && request->get_object().contains("control")) {
      answer(handle_request(api_, window_.get(), *request));
      continue;
    }
    calls.submit([this, &answer, request = std::move(*request)] {
      answer(handle_request(api_, window_.get(), request));
    });
  }
  calls.finish();
}

}  // namespace quillmoor::shell
