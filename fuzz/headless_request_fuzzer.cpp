// Request lines of the headless host against one bridge on a data folder of
// its own. An input is a few lines, answered in order as the host answers them.
// Every answer must be JSON that names the request's id with a result or an
// error; after the input every file the program owns must still read; and a
// password or key sent in a request must never show in the log, an answer or
// a file in plain text.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_config.h"
#include "bridge/desktop_api.h"
#include "core/files.h"
#include "core/log.h"
#include "shell/headless_host.h"
#include "shell/scripted_window.h"
#include "support/fuzz_support.h"

namespace quillmoor::fuzz {
namespace {

// A notebook bigger than this makes every save slow; the bridge starts over.
constexpr std::uintmax_t kRestartAbove = 256 * 1024;

struct Bridge {
  platform::Locations locations;
  std::unique_ptr<bridge::DesktopApi> api;
};

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) fail("cannot write", path.string());
}

// The files a dialog answer may name, afresh: an answer names them by their
// bare names (see confine_dialog_answer).
const fs::path& dialog_folder() {
  static const fs::path folder = sandbox() / "files";
  return folder;
}

void write_dialog_files() {
  const fs::path& folder = dialog_folder();
  fs::remove_all(folder);
  fs::create_directories(folder / "workspace");
  write_file(folder / "restore.json",
             R"({"schema_version": 2, "memo": "恢复的备忘", "todos": [{"id": "r1", )"
             R"("title": "恢复的任务", "priority": "高"}], "projects": [], "work_records": []})");
  write_file(folder / "broken.json", "{\"todos\": [1, 2,");
  write_file(folder / "avatar.png",
             std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0"
                              "\x1f\x15\xc4\x89\0\0\0\0IEND\xae\x42\x60\x82",
                              45));
  write_file(
      folder / "status.jpg",
      std::string_view("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xD9", 22));
  write_file(folder / "notes.txt", "不是图片\n");
}

Bridge& shared_bridge() {
  static Bridge made = [] {
    Bridge b;
    b.locations = sandbox_locations(make_app_dir());
    core::set_log_file(b.locations.log_file);
    return b;
  }();
  return made;
}

// A bridge on an empty data folder, as at a first start.
void start_bridge() {
  Bridge& b = shared_bridge();
  b.api.reset();
  fs::remove_all(b.locations.user_data_root);
  b.api = std::make_unique<bridge::DesktopApi>(b.locations);
}

// An answer naming any file of the machine would let an input write or read
// it. Answers name files of the dialog folder by their bare names instead; an
// answer naming anything else becomes a cancel.
void confine_dialog_answer(json::object& request) {
  json::value* answer = request.if_contains("answer");
  if (answer == nullptr) return;
  bool confined = true;
  auto confine = [&](json::value& path) {
    if (!path.is_string()) return;
    if (!is_bare_name(path.get_string())) {
      confined = false;
      return;
    }
    path = json::string((dialog_folder() / std::string(path.get_string())).string());
  };
  confine(*answer);
  if (answer->is_array()) {
    for (auto& item : answer->get_array()) confine(item);
  }
  if (!confined) *answer = nullptr;
}

// A secret we can look for: long, and of characters every writer keeps as they
// are. It counts only when the input holds it once, so that text sent for some
// other field cannot stand in for it.
bool traceable(std::string_view secret, std::string_view input) {
  if (secret.size() < 12) return false;
  for (unsigned char c : secret) {
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\\') return false;
  }
  std::size_t first = input.find(secret);
  return first != std::string_view::npos && input.find(secret, first + 1) == std::string_view::npos;
}

// The passwords and keys a call sends: the account calls' passwords and the
// model settings' key, all members of the first argument.
void collect_secrets(const json::object& request, std::string_view input,
                     std::vector<std::string>& secrets) {
  const json::value* call = request.if_contains("call");
  const json::value* args = request.if_contains("args");
  if (call == nullptr || !call->is_string() || args == nullptr || !args->is_array() ||
      args->get_array().empty() || !args->get_array()[0].is_object()) {
    return;
  }
  const json::string& name = call->get_string();
  std::vector<std::string_view> keys;
  if (name == "register_account" || name == "login_account" || name == "update_account") {
    keys = {"password", "current_password", "new_password"};
  } else if (name == "update_ai_settings" || name == "update_agent_config") {
    keys = {"api_key"};
  }
  const json::object& payload = args->get_array()[0].get_object();
  for (std::string_view key : keys) {
    const json::value* secret = payload.if_contains(key);
    if (secret != nullptr && secret->is_string() && traceable(secret->get_string(), input)) {
      secrets.emplace_back(secret->get_string());
    }
  }
}

void expect_answer_shape(const json::object& answer, const json::value& request) {
  const json::value* id = answer.if_contains("id");
  const json::value* sent_id =
      request.is_object() ? request.get_object().if_contains("id") : nullptr;
  if (id == nullptr || !core::json_equal(*id, sent_id != nullptr ? *sent_id : json::value())) {
    fail("the answer does not carry the request's id", core::to_json_compact(answer));
  }
  const bool has_result = answer.contains("result");
  const json::value* error = answer.if_contains("error");
  if (answer.size() != 2 || has_result == (error != nullptr)) {
    fail("the answer holds neither or both of result and error", core::to_json_compact(answer));
  }
  if (error != nullptr && (!error->is_string() || error->get_string().empty())) {
    fail("the error of an answer is not a message", core::to_json_compact(answer));
  }
}

std::uintmax_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

std::string text_or_empty(const fs::path& path) {
  return core::try_read_file(path).value_or(std::string());
}

// Every file the program wrote reads again.
void expect_files_read(const platform::Locations& locations) {
  read_written_json(locations.data_file, "notes.json");
  if (fs::exists(locations.auth_file)) read_written_json(locations.auth_file, "auth.json");
  std::string toml = text_or_empty(locations.agent_config_file);
  if (!agent::parse_agent_toml(toml)) {
    fail("agent_config.toml is not TOML the program reads", toml);
  }
}

}  // namespace
}  // namespace quillmoor::fuzz

using namespace quillmoor;
using namespace quillmoor::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  isolate_network();
  start_bridge();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Bridge& b = shared_bridge();
  write_dialog_files();
  // A window of its own per input: no dialog answer is left over from another.
  auto window = std::make_shared<shell::ScriptedWindow>(1280, 800);
  b.api->bind_window(window);
  const std::uintmax_t log_before = size_or_zero(b.locations.log_file);

  std::vector<std::string> secrets;
  std::string answers;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    std::optional<json::value> request = core::parse_json(line);
    if (!request) continue;  // the host answers these itself, without the bridge
    if (request->is_object()) {
      json::object& fields = request->get_object();
      const json::value* control = fields.if_contains("control");
      if (control != nullptr && *control == "dialog") confine_dialog_answer(fields);
      // It would reach for a model provider; nothing answers here.
      const json::value* call = fields.if_contains("call");
      if (control == nullptr && call != nullptr && *call == "test_ai_connection") continue;
      collect_secrets(fields, input, secrets);
    }
    const std::string line_out = shell::handle_request(*b.api, window.get(), *request);
    std::optional<json::value> answer = core::parse_json(line_out);
    if (!answer || !answer->is_object()) fail("an answer that is not a JSON object", line_out);
    expect_answer_shape(answer->get_object(), *request);
    expect_reads_back(*answer, "the answer");
    answers += line_out;
  }

  expect_files_read(b.locations);
  if (!secrets.empty()) {
    const std::string log = text_or_empty(b.locations.log_file);
    const std::string new_log = log.size() > log_before ? log.substr(log_before) : std::string();
    const std::pair<const char*, std::string> places[] = {
        {"the log", new_log},
        {"an answer", answers},
        {"notes.json", text_or_empty(b.locations.data_file)},
        {"auth.json", text_or_empty(b.locations.auth_file)},
        {"agent_config.toml", text_or_empty(b.locations.agent_config_file)}};
    for (const std::string& secret : secrets) {
      for (const auto& [place, text] : places) {
        if (text.find(secret) != std::string::npos) {
          fail(std::string("a password or key shows in plain text in ") + place, secret);
        }
      }
    }
  }
  if (size_or_zero(b.locations.data_file) > kRestartAbove) start_bridge();
  return 0;
}
