// Importing Codex logs beside `grep -c '"event_msg"'` over the same files, on two
// sets of logs generated in temporary folders, in the CLI's format:
// - code: 40 logs, 250 MB, English; mostly tool output that reads like source code,
//   with the conversation's event lines between it;
// - chinese: 30 logs, 242 MB; Chinese questions, reasoning and answers, tool calls
//   and their output written as JSON inside a JSON string, encrypted reasoning.
// Run: build/codex_import_bench
// peak_rss_growth_MB is how far the process's peak resident memory rose during
// the imports, over what it was once the logs were written. grep writes into a
// pipe: with its output on /dev/null, GNU grep stops at the first match it finds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "memory/codex_import.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Picks which of the two generated log sets a benchmark reads.
enum class Logs { code, chinese };

// Builds one event_msg line without its newline, which callers append. `extra` lands in payload
// "phase", e.g. "commentary" or "final_answer", and is empty for user messages.
std::string event(std::string_view kind, std::string_view message, std::string_view extra = "") {
  return json::serialize(json::object{
      {"timestamp", "2025-09-18T10:01:00.000Z"},
      {"type", "event_msg"},
      {"payload", json::object{{"type", kind}, {"message", message}, {"phase", extra}}}});
}

// Wraps a payload as a response_item line and, unlike `event`, appends the newline itself.
std::string response_item(json::object payload) {
  return json::serialize(json::object{{"timestamp", "2025-09-18T10:01:30.000Z"},
                                      {"type", "response_item"},
                                      {"payload", std::move(payload)}}) +
         "\n";
}

// The session_meta line that opens every log. Because n is spliced into the id, each file carries
// a distinct id, e.g. n = 3 gives "01993-aaaa".
std::string meta_line(int n) {
  return R"({"timestamp":"2025-09-18T10:00:00.000Z","type":"session_meta","payload":{"id":"0199)" +
         std::to_string(n) +
         R"(-aaaa","cwd":"/home/me/project","originator":"codex_cli_rs"}})"
         "\n";
}

// Written after each user message, newline included.
constexpr std::string_view kTurnContext =
    R"({"timestamp":"2025-09-18T10:01:00.000Z","type":"turn_context","payload":{"cwd":"/home/me/project","model":"gpt-5"}})"
    "\n";

// Each session stops at the first turn that takes it past 6,200,000 bytes, so 40 sessions come to
// a little over 248 MB.
constexpr std::size_t kCodeSessions = 40;
constexpr std::size_t kCodeBytesPerSession = 6'200'000;

// Writes whole turns until the byte target is reached. Each turn is a user message and a turn
// context, then six tool outputs, each followed by a commentary event and a token_count whose info
// is null, then a final answer. `written` counts turn bytes only, not the meta line.
void write_code_session(const fs::path& file, int n, std::mt19937& random) {
  std::ofstream out(file, std::ios::binary);
  out << meta_line(n);
  std::size_t written = 0;
  std::uniform_int_distribution<int> output_size(500, 24000);
  int turn = 0;
  while (written < kCodeBytesPerSession) {
    std::string lines;
    lines += event("user_message", "Please look at module " + std::to_string(turn) +
                                       " and fix the failing test; api_key=abcdef123456") +
             "\n";
    lines += kTurnContext;
    for (int call = 0; call < 6; ++call) {
      // Tool output reads like source code and test logs.
      std::string output;
      const std::size_t size = static_cast<std::size_t>(output_size(random));
      // Lines are added until the output reaches the drawn size, so it overshoots by at most one
      // line.
      for (int line = 0; output.size() < size; ++line) {
        output += "  const auto value_" + std::to_string(line) + " = compute(input, \"step\", " +
                  std::to_string(line * 7) + ");  // see test_module_" + std::to_string(turn) +
                  ".cpp\n";
      }
      lines += response_item(json::object{{"type", "function_call_output"},
                                          {"call_id", "call_" + std::to_string(call)},
                                          {"output", output}});
      lines += event("agent_message", "Checking the next file", "commentary") + "\n";
      lines +=
          R"({"timestamp":"2025-09-18T10:01:31.000Z","type":"event_msg","payload":{"type":"token_count","info":null}})"
          "\n";
    }
    lines += event("agent_message", "The test passes again after the fix " + std::to_string(turn),
                   "final_answer") +
             "\n";
    // The whole turn is built in memory and written at once, so the target is checked only between
    // turns.
    out << lines;
    written += lines.size();
    ++turn;
  }
}

// As with the code logs, 30 sessions of at least 8,070,000 bytes each make about 242 MB.
constexpr std::size_t kChineseSessions = 30;
constexpr std::size_t kChineseBytesPerSession = 8'070'000;

// Every word is two or three Chinese characters, so 6 or 9 bytes in UTF-8.
constexpr std::array<std::string_view, 32> kWords = {
    "测试", "模块",   "函数", "配置", "文件", "目录", "错误", "日志", "修复",   "页面", "登录",
    "接口", "数据库", "缓存", "用户", "请求", "返回", "字段", "类型", "参数",   "编译", "构建",
    "依赖", "版本",   "检查", "失败", "通过", "原因", "结果", "提交", "工作区", "笔记"};

std::string chinese(std::mt19937& random, std::size_t bytes) {
  std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string out;
  while (out.size() < bytes) {
    out += kWords[word(random)];
    const int p = percent(random);
    if (p < 8) out += "，";
    if (p >= 8 && p < 12) out += "。";
    if (p == 12) out += "\n\n";
    if (p == 13) out += " `src/app/login.cpp` ";
  }
  return out;
}

// A shell call's arguments and output as the CLI logs them: JSON written into a string.
std::string shell_arguments(int turn, int call) {
  // The serialized object becomes the string value of the call's "arguments", so the log carries
  // it escaped, JSON within a JSON string. The head count, 40 + call, varies the text from call to
  // call.
  return json::serialize(
      json::object{{"command", json::array{"bash", "-lc",
                                           "rg -n \"登录\" src/module_" + std::to_string(turn) +
                                               " | head -" + std::to_string(40 + call)}},
                   {"workdir", "/home/me/project"},
                   {"timeout_ms", 120000}});
}

// About half the lines look like search matches in source and half like lines of a Chinese
// document. The whole result is serialized again, so it too ends up as a string inside the output
// line.
std::string shell_output(std::mt19937& random, int turn, std::size_t bytes) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  for (int line = 1; text.size() < bytes; ++line) {
    if (percent(random) < 50) {
      text += "src/module_" + std::to_string(turn) + "/page.cpp:" + std::to_string(line) +
              ":  show(\"" + chinese(random, 30) + "\", {\"code\": " + std::to_string(line) +
              "});\n";
    } else {
      text += "docs/说明.md:" + std::to_string(line) + ": " + chinese(random, 90) + "\n";
    }
  }
  return json::serialize(json::object{
      {"output", text}, {"metadata", json::object{{"exit_code", 0}, {"duration_seconds", 0.2}}}});
}

// Fills encrypted_content with random characters from the 64-character base64 alphabet, without
// padding, giving the importer long opaque strings to pass over.
std::string base64_like(std::mt19937& random, std::size_t bytes) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out(bytes, 'A');
  for (char& c : out) c = kAlphabet[pick(random)];
  return out;
}

// Unlike the code logs' token_count, whose info is null, this one carries full usage and rate
// limits. The input and total counts grow with the turn.
std::string token_count(int turn) {
  const json::object usage{{"input_tokens", 12000 + turn},
                           {"cached_input_tokens", 9000},
                           {"output_tokens", 640},
                           {"reasoning_output_tokens", 320},
                           {"total_tokens", 12640 + turn}};
  return json::serialize(json::object{
             {"timestamp", "2025-09-18T10:01:31.000Z"},
             {"type", "event_msg"},
             {"payload",
              json::object{
                  {"type", "token_count"},
                  {"info", json::object{{"total_token_usage", usage},
                                        {"last_token_usage", usage},
                                        {"model_context_window", 272000}}},
                  {"rate_limits",
                   json::object{{"primary", json::object{{"used_percent", 12.0},
                                                         {"window_minutes", 300},
                                                         {"resets_in_seconds", 9000}}}}}}}}) +
         "\n";
}

// Each turn logs the user question twice, as an event and as a response_item message. It then
// makes six calls, each with reasoning (a summary plus encrypted content), an agent_reasoning
// event repeating the summary, a shell call and its output, a token_count and a commentary. It
// ends with the answer, again as an event and as a message.
void write_chinese_session(const fs::path& file, int n, std::mt19937& random) {
  std::ofstream out(file, std::ios::binary);
  out << meta_line(n);
  std::size_t written = 0;
  std::uniform_int_distribution<std::size_t> output_size(800, 40000);
  std::uniform_int_distribution<std::size_t> answer_size(600, 4000);
  int turn = 0;
  while (written < kChineseBytesPerSession) {
    std::string lines;
    const std::string question = "请看一下模块 " + std::to_string(turn) + " 的" +
                                 chinese(random, 120) + "；api_key=abcdef123456";
    lines += event("user_message", question) + "\n";
    lines += kTurnContext;
    lines += response_item(json::object{
        {"type", "message"},
        {"role", "user"},
        {"content", json::array{json::object{{"type", "input_text"}, {"text", question}}}}});
    for (int call = 0; call < 6; ++call) {
      const std::string thought = chinese(random, 240);
      lines += response_item(json::object{
          {"type", "reasoning"},
          {"summary", json::array{json::object{{"type", "summary_text"}, {"text", thought}}}},
          {"encrypted_content", base64_like(random, 3000)}});
      lines += event("agent_reasoning", thought) + "\n";
      // Turn and call together make the id unique within a log, so each function_call pairs with
      // exactly one output.
      const std::string call_id = "call_" + std::to_string(turn) + "_" + std::to_string(call);
      lines += response_item(json::object{{"type", "function_call"},
                                          {"name", "shell"},
                                          {"arguments", shell_arguments(turn, call)},
                                          {"call_id", call_id}});
      lines +=
          response_item(json::object{{"type", "function_call_output"},
                                     {"call_id", call_id},
                                     {"output", shell_output(random, turn, output_size(random))}});
      lines += token_count(turn);
      lines += event("agent_message", chinese(random, 150), "commentary") + "\n";
    }
    // The answer body is drawn between 600 and 4,000 bytes, after its fixed prefix.
    const std::string answer = "已修复：" + chinese(random, answer_size(random));
    lines += event("agent_message", answer, "final_answer") + "\n";
    lines += response_item(json::object{
        {"type", "message"},
        {"role", "assistant"},
        {"content", json::array{json::object{{"type", "output_text"}, {"text", answer}}}}});
    out << lines;
    written += lines.size();
    ++turn;
  }
}

// The folders written so far, removed at the end.
std::vector<fs::path>& written_folders() {
  // Static, so the folders of both sets outlive the benchmarks until main removes them.
  static std::vector<fs::path> folders;
  return folders;
}

// Creates a uniquely named folder with a sessions/2025/09/18 tree and writes every session into
// it. The fixed seed 7, shared in turn by the sessions, makes each run write the same bytes.
fs::path write_logs(Logs which) {
  std::string pattern = (fs::temp_directory_path() / "quillmoor-codex-bench-XXXXXX").string();
  // There is no benchmark state to report through here, so a failure aborts the process.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const fs::path base = pattern;
  written_folders().push_back(base);
  const fs::path day = base / "sessions" / "2025" / "09" / "18";
  fs::create_directories(day);
  std::mt19937 random(7);
  const std::size_t sessions = which == Logs::code ? kCodeSessions : kChineseSessions;
  for (std::size_t n = 0; n < sessions; ++n) {
    const fs::path file =
        day / ("rollout-2025-09-18T10-00-00-session" + std::to_string(n) + ".jsonl");
    if (which == Logs::code) {
      write_code_session(file, static_cast<int>(n), random);
    } else {
      write_chinese_session(file, static_cast<int>(n), random);
    }
  }
  // Both sides read from the page cache: the first reading warms it.
  const std::string warm = "cat '" + base.string() + "'/sessions/*/*/*/* > /dev/null";
  if (std::system(warm.c_str()) != 0) std::abort();
  return base;
}

// Each set is written when a benchmark first asks for it.
const fs::path& codex_folder(Logs which) {
  if (which == Logs::code) {
    static const fs::path code = write_logs(Logs::code);
    return code;
  }
  static const fs::path chinese = write_logs(Logs::chinese);
  return chinese;
}

// On Linux ru_maxrss is in kilobytes and is the peak so far, which never falls. Only its growth
// over a baseline says anything about the imports.
long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ImportCodexMemories(benchmark::State& state, Logs which) {
  const std::string root = codex_folder(which).string();
  // Taken after codex_folder, so the memory used to write the logs is already in the baseline.
  const long before = peak_rss_kb();
  std::int64_t imported = 0;
  for (auto _ : state) {
    quillmoor::memory::ImportResult result = quillmoor::memory::import_codex_memories(root, 100);
    // Only the last iteration's count is reported.
    imported = result.imported;
    benchmark::DoNotOptimize(result);
  }
  state.counters["sessions"] = static_cast<double>(imported);
  // Kilobytes divided by 1024 give megabytes.
  state.counters["peak_rss_growth_MB"] = static_cast<double>(peak_rss_kb() - before) / 1024.0;
}
BENCHMARK_CAPTURE(BM_ImportCodexMemories, code, Logs::code)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportCodexMemories, chinese, Logs::chinese)->Unit(benchmark::kMillisecond);

// -r walks the tree and -c prints a count of matching lines per file. Piping to cat keeps grep
// writing into a pipe, as the header requires.
void BM_GrepCountEventLines(benchmark::State& state, Logs which) {
  const std::string command =
      "grep -rc '\"event_msg\"' '" + codex_folder(which).string() + "/sessions' | cat > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
  }
}
BENCHMARK_CAPTURE(BM_GrepCountEventLines, code, Logs::code)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepCountEventLines, chinese, Logs::chinese)->Unit(benchmark::kMillisecond);

}  // namespace

// A custom main, rather than BENCHMARK_MAIN, so that the generated folders are deleted after every
// benchmark has run. The error_code keeps a failed removal quiet.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  for (const fs::path& folder : written_folders()) fs::remove_all(folder, ec);
}
