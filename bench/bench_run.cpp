/*
 * Implements the helpers the start-up benchmarks share. A Scratch creates a uniquely named folder
 * under the system temporary directory when it is built and deletes it recursively when destroyed.
 * `median` sorts its own copy of the runs. `machine` joins the CPU model, online core count and
 * kernel name and release.
 */
#include "bench_run.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quillmoor::bench {

namespace fs = std::filesystem;

Scratch::Scratch() {
  std::string pattern = (fs::temp_directory_path() / "quillmoor-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

Scratch::~Scratch() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path, ec);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Takes the upper middle when the count is even, e.g. {1, 2, 3, 4} gives 3. Callers must pass at
  // least one value.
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

}  // namespace quillmoor::bench
