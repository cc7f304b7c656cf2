// What a user with a large notebook waits for, measured through the headless
// host beside python3's json on the same file in the same run:
//   start → first get_state, on a first start (the file needs its migration save)
//   start → first get_state, on a file already in saved form
//   one edit (add_todo: normalise, write, fsync, backup, answer)
//   a later get_state
// and the host's peak resident memory after start, state, one edit, state.
//
// build/large_notebook_bench [scale] [runs]   (scale 18000 ≈ 18 MB, the default)
#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "synthetic_notebook.h"

extern char** environ;

namespace quillmoor::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "quillmoor-large-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// One headless host on a data folder of its own, spoken to over its pipes.
// Where the hosts' answers are read: 64 MB, its pages touched once before any run.
std::string& answer_buffer() {
  static std::string buffer = [] {
    std::string touched(std::size_t{64} << 20, '\0');
    touched.clear();
    return touched;
  }();
  return buffer;
}

class Host {
 public:
  Host(const fs::path& program, const fs::path& root) {
    pending_.clear();
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (!entry.starts_with("APPDATA=") && !entry.starts_with("HOME=") &&
          !entry.starts_with("XDG_") && !entry.starts_with("CODEX_HOME=")) {
        env_text.push_back(entry);
      }
    }
    env_text.push_back("APPDATA=" + (root / "appdata").string());
    env_text.push_back("HOME=" + (root / "home").string());
    env_text.push_back("XDG_CONFIG_HOME=" + (root / "home" / ".config").string());
    env_text.push_back("XDG_DATA_HOME=" + (root / "home" / ".local" / "share").string());
    std::vector<char*> env;
    for (auto& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program_text = program.string();
    std::vector<std::string> args_text = {program_text, "--headless", "--unbound"};
    std::vector<char*> args;
    for (auto& arg : args_text) args.push_back(arg.data());
    args.push_back(nullptr);

    if (posix_spawn(&pid_, program_text.c_str(), &actions, nullptr, args.data(), env.data()) != 0) {
      throw std::runtime_error("cannot start " + program_text);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }

  // Sends one call and returns its answer line, valid until the next call.
  std::string_view call(int id, const std::string& name, const std::string& args) {
    std::string line = "{\"id\": " + std::to_string(id) + ", \"call\": \"" + name +
                       "\", \"args\": " + args + "}\n";
    for (std::size_t sent = 0; sent < line.size();) {
      ssize_t n = write(in_, line.data() + sent, line.size() - sent);
      if (n <= 0) throw std::runtime_error("host closed its input");
      sent += static_cast<std::size_t>(n);
    }
    return read_line();
  }

  // Ends the input, waits for the host and returns its peak resident memory in
  // bytes, read while it still runs: its ru_maxrss at exit would count this
  // program's own memory, which the spawned child shares until its exec.
  std::size_t finish() {
    const std::size_t peak = peak_resident_bytes();
    close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    close(out_);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("host failed");
    return peak;
  }

 private:
  std::size_t peak_resident_bytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
    }
    throw std::runtime_error("no peak memory for the host");
  }

  // Each byte is looked at once, and read straight into a buffer whose pages
  // were touched before any timing: what is timed is the host, not this
  // program growing a 14 MB string.
  std::string_view read_line() {
    pending_.erase(0, consumed_);
    consumed_ = 0;
    std::size_t searched = 0;
    for (;;) {
      if (std::size_t end = pending_.find('\n', searched); end != std::string::npos) {
        consumed_ = end + 1;
        return std::string_view(pending_).substr(0, end);
      }
      searched = pending_.size();
      constexpr std::size_t kPiece = 1 << 16;
      if (pending_.capacity() - pending_.size() < kPiece) pending_.reserve(2 * pending_.capacity());
      const std::size_t had = pending_.size();
      pending_.resize(had + kPiece);
      ssize_t n = read(out_, pending_.data() + had, kPiece);
      pending_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n <= 0) throw std::runtime_error("host closed its output");
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string& pending_ = answer_buffer();
  std::size_t consumed_ = 0;
};

struct HostTimes {
  double first_state = 0;
  double edit = 0;
  double later_state = 0;
  std::size_t peak = 0;
};

void expect_result(std::string_view answer, const char* what) {
  if (answer.find("\"result\"") == std::string::npos) {
    throw std::runtime_error(std::string(what) + " failed: " + std::string(answer.substr(0, 200)));
  }
}

HostTimes run_host(const fs::path& program, const std::string& file_text) {
  Scratch root;
  fs::path data = root.path / "appdata" / "QuillmoorNotebook" / "data";
  fs::create_directories(data);
  fs::create_directories(root.path / "home");
  core::write_file_atomic(data / "notes.json", file_text);

  HostTimes times;
  auto start = Clock::now();
  Host host(program, root.path);
  expect_result(host.call(1, "get_state", "[]"), "get_state");
  times.first_state = seconds_since(start);
  start = Clock::now();
  expect_result(host.call(2, "add_todo", R"([{"text": "基准测试的新任务"}])"), "add_todo");
  times.edit = seconds_since(start);
  start = Clock::now();
  expect_result(host.call(3, "get_state", "[]"), "get_state");
  times.later_state = seconds_since(start);
  times.peak = host.finish();
  return times;
}

struct PythonTimes {
  double loads_dumps = 0;
  double dumps_indented = 0;
  double dumps = 0;
};

PythonTimes run_python(const fs::path& file) {
  const std::string script =
      "import json,sys,time\n"
      "t=time.perf_counter(); d=json.loads(open(sys.argv[1],encoding='utf-8').read()); "
      "json.dumps(d); a=time.perf_counter()-t\n"
      "t=time.perf_counter(); json.dumps(d,indent=2); b=time.perf_counter()-t\n"
      "t=time.perf_counter(); json.dumps(d); c=time.perf_counter()-t\n"
      "print(a,b,c)\n";
  fs::path script_file = file.parent_path() / "reference.py";
  core::write_file_atomic(script_file, script);
  std::string command = "python3 '" + script_file.string() + "' '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run python3");
  PythonTimes times;
  int got =
      std::fscanf(pipe, "%lf %lf %lf", &times.loads_dumps, &times.dumps_indented, &times.dumps);
  if (pclose(pipe) != 0 || got != 3) throw std::runtime_error("python3 reference failed");
  return times;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string machine() {
  std::string cpu = "unknown CPU";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.starts_with("model name")) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname name{};
  uname(&name);
  return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " + name.sysname +
         " " + name.release;
}

int run(int argc, char** argv) {
  const std::size_t scale = argc > 1 ? std::stoul(argv[1]) : 18000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "quillmoor";

  // A file in saved form, and the same notebook as an older program left it:
  // schema 1, so the first start normalises and writes it again.
  json::object document = synthetic_notebook(scale);
  document["last_saved"] = "2026-07-31 18:30:00";
  const std::string saved = core::to_json_indented(document);
  document["schema_version"] = 1;
  const std::string older = core::to_json_indented(document);

  answer_buffer();
  Scratch scratch;
  const fs::path reference_file = scratch.path / "notes.json";
  core::write_file_atomic(reference_file, saved);

  std::vector<double> first_start, saved_start, edit, later, py_load, py_indent, py_dumps;
  std::size_t peak = 0;
  for (int i = 0; i < runs; ++i) {
    HostTimes a = run_host(program, older);
    HostTimes b = run_host(program, saved);
    PythonTimes p = run_python(reference_file);
    first_start.push_back(a.first_state);
    saved_start.push_back(b.first_state);
    edit.push_back(a.edit);
    edit.push_back(b.edit);
    later.push_back(a.later_state);
    later.push_back(b.later_state);
    py_load.push_back(p.loads_dumps);
    py_indent.push_back(p.dumps_indented);
    py_dumps.push_back(p.dumps);
    peak = std::max({peak, a.peak, b.peak});
  }

  const double file_mb = static_cast<double>(saved.size()) / 1e6;
  std::printf("machine: %s\n", machine().c_str());
  std::printf(
      "notebook: scale %zu, %.1f MB (%zu todos, %zu work records, %zu projects), "
      "median of %d runs\n\n",
      scale, file_mb, document["todos"].as_array().size(),
      document["work_records"].as_array().size(), document["projects"].as_array().size(), runs);
  std::printf("| measure | now | python3 reference (same run) | ratio | goal | met |\n");
  std::printf("|---|---|---|---|---|---|\n");
  auto row = [](const char* what, double ours, const char* ref_name, double ref, double goal) {
    double ratio = ours / ref;
    std::printf("| %s | %.3f s | %s %.3f s | %.2f× | ≤ %.1f× python | %s |\n", what, ours, ref_name,
                ref, ratio, goal, ratio <= goal ? "yes" : "no");
  };
  row("start → first get_state (first start, migration save)", median(first_start),
      "json.loads + json.dumps", median(py_load), 0.5);
  row("start → first get_state (file in saved form)", median(saved_start),
      "json.loads + json.dumps", median(py_load), 0.5);
  row("one edit (add_todo)", median(edit), "json.dumps(indent=2)", median(py_indent), 0.2);
  row("later get_state", median(later), "json.dumps", median(py_dumps), 0.3);
  const double peak_mb = static_cast<double>(peak) / 1e6;
  std::printf(
      "| peak resident memory (start, state, edit, state) | %.0f MB | – | %.1f× the file | "
      "≤ 3× the file | %s |\n",
      peak_mb, peak_mb / file_mb, peak_mb <= 3 * file_mb ? "yes" : "no");
  return 0;
}

}  // namespace
}  // namespace quillmoor::bench

int main(int argc, char** argv) {
  try {
    return quillmoor::bench::run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "large_notebook_bench: %s\n", failure.what());
    return 1;
  }
}
