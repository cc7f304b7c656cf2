// The program started by a benchmark on a data folder of its own (under `root`:
// appdata, home, XDG folders, runtime folder), spoken to over its pipes a line at
// a time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::bench {

class SpawnedProgram {
 public:
  SpawnedProgram(const std::filesystem::path& program, const std::filesystem::path& root,
                 const std::vector<std::string>& arguments);
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // Writes `line` and a line end.
  void send(std::string_view line);
  // The next line it writes, valid until the next read.
  std::string_view read_line();
  // A headless-protocol call and its answer line.
  std::string_view call(int id, const std::string& name, const std::string& args);
  // Ends the input, waits for the program and returns its peak resident memory in
  // bytes, read while it still runs: its ru_maxrss at exit would count the
  // benchmark's own memory, which the spawned child shares until its exec.
  std::size_t finish();

 private:
  std::size_t peak_resident_bytes() const;

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string& pending_;
  std::size_t consumed_ = 0;
};

}  // namespace quillmoor::bench
