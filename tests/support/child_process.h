// Programs a test starts: the program under test, a display server, a tool. A
// child gets the test's environment with the changes asked for and its standard
// streams where the test wants them; one still running when its object goes is
// killed, so no test leaves a process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmoor::testing {

namespace fs = std::filesystem;

// How long a test waits for a child before it counts the wait as failed.
inline constexpr std::chrono::milliseconds kGiveUp = std::chrono::seconds(60);

// Where one standard stream of a child goes.
struct Stream {
  enum class Kind { kInherit, kNull, kFile, kAppend, kPipe };
  Kind kind = Kind::kInherit;
  fs::path path;

  static Stream inherit() { return {}; }
  static Stream null() { return {Kind::kNull, {}}; }
  // Input read from `path`; output written over it.
  static Stream file(fs::path path) { return {Kind::kFile, std::move(path)}; }
  static Stream append_to(fs::path path) { return {Kind::kAppend, std::move(path)}; }
  // A pipe to the test: it writes the input with send() and reads the output with read_line().
  static Stream pipe() { return {Kind::kPipe, {}}; }
};

// How a child starts, set with chained calls:
//   SpawnOptions().in(Stream::file(input)).out(Stream::pipe()).err_to_out()
struct SpawnOptions {
  Stream input, output, errors;
  bool errors_to_output = false;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes;
  int waiting_signal = 0;

  SpawnOptions& in(Stream stream) {
    input = std::move(stream);
    return *this;
  }
  SpawnOptions& out(Stream stream) {
    output = std::move(stream);
    return *this;
  }
  SpawnOptions& err(Stream stream) {
    errors = std::move(stream);
    return *this;
  }
  // The error output goes where the output goes.
  SpawnOptions& err_to_out() {
    errors_to_output = true;
    return *this;
  }
  // A variable of the test's environment set to `value` for the child, or removed.
  SpawnOptions& env(std::string name, std::optional<std::string> value) {
    env_changes.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // A signal already waiting when the program starts: blocked and raised before it runs.
  SpawnOptions& pending_signal(int number) {
    waiting_signal = number;
    return *this;
  }
};

// How a child ended.
struct Ending {
  int exit_code = -1;    // its exit code when it exited
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool gave_up = false;  // still running when the wait gave up: killed then

  friend bool operator==(const Ending&, const Ending&) = default;
};
inline Ending exited(int code) { return {code, 0, false}; }
inline Ending killed_by(int signal) { return {-1, signal, false}; }
void PrintTo(const Ending& ending, std::ostream* out);

class ChildProcess {
 public:
  // Starts argv[0], looked up in PATH when it names no folder. Throws when it
  // cannot be found or started.
  explicit ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});
  // Runs `body` in a forked copy of the test program, which exits 0 after it.
  static ChildProcess fork_running(const std::function<void()>& body);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;

  pid_t pid() const { return pid_; }

  // Writes to the input pipe; false once the child no longer reads it. A test
  // program that starts a child on an input pipe ignores SIGPIPE from then on.
  bool send(std::string_view text);
  void close_input();
  // The next whole line of the output pipe, without its line end; nothing once the
  // output has ended (a last line without its end is dropped) or after `give_up`.
  std::optional<std::string> read_line(std::chrono::milliseconds give_up = kGiveUp);

  void signal(int number);
  // Waits for the child to end; one still running after `give_up` is killed.
  Ending wait(std::chrono::milliseconds give_up = kGiveUp);
  void kill_now();
  bool running() const { return pid_ > 0; }

 private:
  ChildProcess() = default;

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

// Runs a program to its end; one still running after `give_up` is killed.
Ending run_program(const std::vector<std::string>& argv, const SpawnOptions& options = {},
                   std::chrono::milliseconds give_up = kGiveUp);

// The full path of a program in PATH, or nothing.
std::optional<fs::path> find_program(const std::string& name);

// Checks `done` again and again until it holds; false when `give_up` passed first.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds give_up = kGiveUp);

}  // namespace quillmoor::testing
