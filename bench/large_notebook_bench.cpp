// What a user with a large notebook waits for, measured through the headless
// host beside python3's json on the same file in the same run:
//   start → first get_state, on a first start (the file needs its migration save)
//   start → first get_state, on a file already in saved form
//   one edit (add_todo: normalise, write, fsync, backup, answer)
//   a later get_state
//   one edit through edit_changes, answered by what changed (after one answered whole)
// and the host's peak resident memory after start, state, one edit, state.
//
// build/large_notebook_bench [scale] [runs]   (scale 18000 ≈ 18 MB, the default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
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

// Measured on the steady clock, so changes to the wall clock cannot skew the times.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One host run's results: times in seconds, the edit_changes answer's size, and the peak from
// SpawnedProgram::finish, which the report divides by 1e6 as bytes.
struct HostTimes {
  double first_state = 0;
  double edit = 0;
  double later_state = 0;
  double changes_edit = 0;
  std::size_t changes_bytes = 0;
  std::size_t peak = 0;
};

// Success is judged only by the text "result" appearing in the answer. Otherwise it throws with up
// to 200 characters of the answer, and main prints that.
void expect_result(std::string_view answer, const char* what) {
  if (answer.find("\"result\"") == std::string::npos) {
    throw std::runtime_error(std::string(what) + " failed: " + std::string(answer.substr(0, 200)));
  }
}

// Each run gets a fresh scratch root with the notebook at
// appdata/QuillmoorNotebook/data/notes.json and an empty home folder, so no run sees another's
// edits. The calls go in a fixed order with increasing ids, and the later get_state follows the
// add_todo.
HostTimes run_host(const fs::path& program, const std::string& file_text) {
  Scratch root;
  fs::path data = root.path / "appdata" / "QuillmoorNotebook" / "data";
  fs::create_directories(data);
  fs::create_directories(root.path / "home");
  core::write_file_atomic(data / "notes.json", file_text);

  HostTimes times;
  // The clock starts before the spawn, so first_state includes process start, reading the file and
  // the first answer.
  auto start = Clock::now();
  SpawnedProgram host(program, root.path, {"--headless", "--unbound"});
  expect_result(host.call(1, "get_state", "[]"), "get_state");
  times.first_state = seconds_since(start);
  start = Clock::now();
  expect_result(host.call(2, "add_todo", R"([{"text": "基准测试的新任务"}])"), "add_todo");
  times.edit = seconds_since(start);
  start = Clock::now();
  expect_result(host.call(3, "get_state", "[]"), "get_state");
  times.later_state = seconds_since(start);
  // The page's way: the first edit_changes answers the whole state, the next only its change.
  const std::string first(
      host.call(4, "edit_changes", R"(["add_todo", [{"text": "页面的新任务"}], null])"));
  expect_result(first, "edit_changes");
  std::optional<json::value> answer = core::parse_json(first);
  // `at` throws if the answer lacks result or version, and run_host's caller lets that end the
  // benchmark.
  const json::value version = answer->at("result").at("version");
  start = Clock::now();
  const std::string changed(host.call(
      5, "edit_changes",
      R"(["add_todo", [{"text": "页面的又一个任务"}], )" + json::serialize(version) + "]"));
  times.changes_edit = seconds_since(start);
  expect_result(changed, "edit_changes");
  // A text search for "full" is the only check that the answer was the change, not the whole
  // state.
  if (changed.find("\"full\"") != std::string::npos) {
    throw std::runtime_error("edit_changes answered the whole state");
  }
  times.changes_bytes = changed.size();
  // Finishing after the last call means the peak covers start, both states and every edit.
  times.peak = host.finish();
  return times;
}

struct PythonTimes {
  double loads_dumps = 0;
  double dumps_indented = 0;
  double dumps = 0;
};

// Writes the script beside the file and runs python3 on it. The script prints three times: loads
// plus compact dumps, indented dumps, and compact dumps alone.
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
  // Fails on a non-zero exit or fewer than three numbers read.
  if (pclose(pipe) != 0 || got != 3) throw std::runtime_error("python3 reference failed");
  return times;
}

int run(int argc, char** argv) {
  // Defaults to scale 18000 and 3 runs. stoul and stoi throw on text that is not a number, and
  // main reports that.
  const std::size_t scale = argc > 1 ? std::stoul(argv[1]) : 18000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
  // The host program is looked for beside this benchmark's own executable, found through Linux's
  // /proc/self/exe.
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "quillmoor";

  // A file in saved form, and the same notebook as an older program left it:
  // schema 1, so the first start normalises and writes it again.
  json::object document = synthetic_notebook(scale);
  document["last_saved"] = "2026-07-31 18:30:00";
  const std::string saved = core::to_json_indented(document);
  document["schema_version"] = 1;
  const std::string older = core::to_json_indented(document);

  Scratch scratch;
  const fs::path reference_file = scratch.path / "notes.json";
  // The python reference reads only the saved form, never the schema 1 text.
  core::write_file_atomic(reference_file, saved);

  std::vector<double> first_start, saved_start, edit, later, changes, py_load, py_indent, py_dumps;
  std::size_t changes_bytes = 0;
  std::size_t peak = 0;
  // Each run starts a host on the older file, then on the saved one, then runs python. The edit,
  // later and changes lists take two values per run, so their medians are over 2 × runs values,
  // e.g. 6 for the default 3 runs.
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
    changes.push_back(a.changes_edit);
    changes.push_back(b.changes_edit);
    // The largest answer and the highest peak across all runs are reported, not medians.
    changes_bytes = std::max({changes_bytes, a.changes_bytes, b.changes_bytes});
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
  // The ratio is ours over python's, and a row is met when it is at most the goal. For example,
  // 0.9 s against 2.0 s gives 0.45×, which meets a 0.5 goal.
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
  std::printf("| one edit through edit_changes (answer %zu bytes) | %.3f s | – | – | – | – |\n",
              changes_bytes, median(changes));
  // Peak and file size are both in decimal megabytes, so their ratio is checked against 3
  // directly.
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
  // Any exception from a run, a failed call or a bad argument ends the program with its message
  // and exit status 1.
  try {
    return quillmoor::bench::run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "large_notebook_bench: %s\n", failure.what());
    return 1;
  }
}
