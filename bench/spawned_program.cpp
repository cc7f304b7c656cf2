/*
 * Starts a program with its input and output on pipes, its error output sent to /dev/null, and an
 * environment whose home, appdata, XDG and runtime folders all lie under a given root, then
 * exchanges newline-ended text with it. send writes one line, call wraps a headless-protocol
 * request around send, and read_line returns the next answer line. Every instance reads into the
 * same static buffer, and each constructor clears it. finish reads the peak memory first, then
 * closes the input, waits for the exit and throws unless the status is 0.
 */
#include "spawned_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

// The benchmark's own environment, copied below minus the folder variables it overrides.
extern char** environ;

namespace quillmoor::bench {

namespace fs = std::filesystem;

namespace {

// Where the answers are read: 64 MB, its pages touched once before any run, so
// what is timed is the program, not the benchmark growing a 14 MB string.
std::string& answer_buffer() {
  // Built once on first use; filling 64 MB of zeros writes every page, and clear() empties it
  // while in common implementations the allocation stays for later reads.
  static std::string buffer = [] {
    std::string touched(std::size_t{64} << 20, '\0');
    touched.clear();
    return touched;
  }();
  return buffer;
}

}  // namespace

SpawnedProgram::SpawnedProgram(const fs::path& program, const fs::path& root,
                               const std::vector<std::string>& arguments)
    : pending_(answer_buffer()) {
  // Drops anything another instance left in the shared buffer.
  pending_.clear();
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child must not keep the parent's ends open: if it held the write end of its own input, it
  // would never see end of input when finish closes in_.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);

  // The runtime folder is made owner-only (0700).
  fs::create_directories(root / "run");
  ::chmod((root / "run").c_str(), 0700);
  std::vector<std::string> env_text;
  // Entries for APPDATA, HOME, every XDG_ variable and the other listed variable are dropped, so
  // only the values pointing under root reach the child.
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
  env_text.push_back("XDG_CACHE_HOME=" + (root / "home" / ".cache").string());
  env_text.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
  // posix_spawn wants null-terminated arrays of char pointers; these point into env_text and
  // args_text, which stay alive until the spawn has run.
  std::vector<char*> env;
  for (auto& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string program_text = program.string();
  std::vector<std::string> args_text = {program_text};
  args_text.insert(args_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& arg : args_text) args.push_back(arg.data());
  args.push_back(nullptr);

  // posix_spawn does not search PATH, so program must be a usable path; argv[0] is that same path.
  if (posix_spawn(&pid_, program_text.c_str(), &actions, nullptr, args.data(), env.data()) != 0) {
    throw std::runtime_error("cannot start " + program_text);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that reads from out_ reach end of file once the child
  // exits.
  close(to_child[0]);
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
}

// write may take fewer bytes than asked, so the loop continues from where it stopped; zero or an
// error throws.
void SpawnedProgram::send(std::string_view text) {
  std::string line(text);
  line += '\n';
  for (std::size_t sent = 0; sent < line.size();) {
    ssize_t n = write(in_, line.data() + sent, line.size() - sent);
    if (n <= 0) throw std::runtime_error("the program closed its input");
    sent += static_cast<std::size_t>(n);
  }
}

// name is inserted without escaping and args as raw JSON text, so args must already be a valid
// JSON value such as "[]".
std::string_view SpawnedProgram::call(int id, const std::string& name, const std::string& args) {
  send("{\"id\": " + std::to_string(id) + ", \"call\": \"" + name + "\", \"args\": " + args + "}");
  return read_line();
}

std::size_t SpawnedProgram::finish() {
  // The peak is read before the input is closed, because once waitpid has reaped the child its
  // /proc entry is gone.
  const std::size_t peak = peak_resident_bytes();
  close(in_);
  in_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  close(out_);
  // A nonzero exit code or a death by signal both throw.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("program failed");
  return peak;
}

std::size_t SpawnedProgram::peak_resident_bytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The VmHWM line is in kB: "VmHWM:   2048 kB" gives stoul 2048 after skipping spaces and
    // stopping at " kB", so 2097152 bytes.
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  }
  throw std::runtime_error("no peak memory for the program");
}

// Each byte is looked at once, and read straight into the touched buffer.
std::string_view SpawnedProgram::read_line() {
  // Removing the line handed out last time is what ends that view's validity.
  pending_.erase(0, consumed_);
  consumed_ = 0;
  std::size_t searched = 0;
  for (;;) {
    // The search starts at searched, so bytes already scanned without finding a line end are not
    // scanned again.
    if (std::size_t end = pending_.find('\n', searched); end != std::string::npos) {
      consumed_ = end + 1;
      return std::string_view(pending_).substr(0, end);
    }
    searched = pending_.size();
    constexpr std::size_t kPiece = 1 << 16;
    // Capacity doubles only when less than 64 KiB is free, which with the pre-touched buffer
    // happens only past about 64 MB of unread output.
    if (pending_.capacity() - pending_.size() < kPiece) pending_.reserve(2 * pending_.capacity());
    const std::size_t had = pending_.size();
    pending_.resize(had + kPiece);
    ssize_t n = read(out_, pending_.data() + had, kPiece);
    pending_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    // End of file or an error before a line end throws; any partial line stays in the buffer.
    if (n <= 0) throw std::runtime_error("the program closed its output");
  }
}

}  // namespace quillmoor::bench
