// What the benchmarks that start the program share: a scratch folder, the median
// of runs, and a line naming the machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor::bench {

// A temporary folder, removed with everything in it at the end.
struct Scratch {
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::filesystem::path path;
};

double median(std::vector<double> values);
// "CPU model, N cores, Linux release".
std::string machine();

}  // namespace quillmoor::bench
