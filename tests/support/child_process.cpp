/*
 * Starts and supervises child processes for the tests. The constructor resolves the program and
 * builds the argument and environment arrays, then opens each stream's ends, forks and execs; the
 * test side keeps only the input and output pipe ends. read_line keeps unread output in buffer_
 * between calls. wait and kill_now reap the child and set pid_ to -1, so the destructor kills only
 * a child that has not been reaped yet.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace quillmoor::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Throws with the current errno, so it must be called right after the failing call, before
// anything else can change errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Setting the descriptor to -1 makes a repeated close a no-op, which close_all and the destructor
// rely on.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// poll()'s timeout for `deadline`.
int millis_until(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline gives 0, so poll returns at once; a negative value would make poll block
  // without limit.
  return left > 0 ? static_cast<int>(left) : 0;
}

// One standard stream of the child: the end the child takes over and, for a
// pipe, the end the test keeps. Every one is closed on exec, so no other child
// inherits it.
struct Ends {
  int child = -1;
  int test = -1;
};

// `input` picks read or write access. kAppend always opens for writing, and kFile truncates an
// output file. For a pipe, the child gets the read end of its input and the write end of its
// output, and the test keeps the opposite end.
Ends open_stream(const Stream& stream, bool input) {
  auto open_file = [](const fs::path& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) fail("open " + path.string());
    return fd;
  };
  switch (stream.kind) {
    case Stream::Kind::kInherit:
      return {};
    case Stream::Kind::kNull:
      return {open_file("/dev/null", input ? O_RDONLY : O_WRONLY), -1};
    case Stream::Kind::kFile:
      return {open_file(stream.path, input ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC), -1};
    case Stream::Kind::kAppend:
      return {open_file(stream.path, O_WRONLY | O_CREAT | O_APPEND), -1};
    case Stream::Kind::kPipe: {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
      return input ? Ends{fds[0], fds[1]} : Ends{fds[1], fds[0]};
    }
  }
  return {};
}

// The environment starts as a copy of the test's own, then each change is applied in order. A
// change first drops every "name=" entry and then adds one if a value is given, so for a repeated
// name the last change wins: env("A","1").env("A",{}) leaves no A.
std::vector<std::string> child_environment(const SpawnOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const auto& [name, value] : options.env_changes) {
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name + "="); });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The pointers point into `texts`, so that vector must outlive their use and must not change; the
// trailing nullptr ends the array as execve requires.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec the child makes system calls only: the test program
// may have other threads, holding locks the child would never see released.
void take_stream(int fd, int target) {
  if (fd < 0) return;
  // dup2 onto the same number would leave O_CLOEXEC set and the stream would close at exec, so the
  // flag is cleared instead. A descriptor made by dup2 does not carry O_CLOEXEC.
  if (fd == target) {
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, target);
  }
}

// Statuses that are neither an exit nor a signal give the default Ending: exit code -1, no signal,
// no timeout.
Ending ending_of(int status) {
  if (WIFEXITED(status)) return exited(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return killed_by(WTERMSIG(status));
  return {};
}

// Waits for `pid` to become waitable; false when `give_up` passed first.
bool await_end(pid_t pid, std::chrono::milliseconds give_up) {
  const auto deadline = Clock::now() + give_up;
  // The process descriptor becomes readable when the child ends and does not reap it, so wait()
  // can still collect the status with waitpid.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // A kernel without process descriptors: ask again and again, leaving the child waitable.
    return wait_until(
        [pid] {
          siginfo_t info{};
          // WNOWAIT reports the ended child without reaping it, leaving its status for the waitpid
          // in wait().
          return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == pid;
        },
        give_up);
  }
  pollfd ended{pidfd, POLLIN, 0};
  int ready = 0;
  // An interrupted poll is retried with the time that is left, so signals do not stretch the total
  // wait.
  do {
    ready = poll(&ended, 1, millis_until(deadline));
  } while (ready < 0 && errno == EINTR);
  close(pidfd);
  // 0 means the deadline passed; any other poll error also counts as not ended.
  return ready > 0;
}

}  // namespace

// googletest calls this to print an Ending in failure messages; a timeout is reported ahead of the
// other fields.
void PrintTo(const Ending& ending, std::ostream* out) {
  if (ending.gave_up) {
    *out << "still running when the wait gave up";
  } else if (ending.signal != 0) {
    *out << "killed by signal " << ending.signal << " (" << strsignal(ending.signal) << ")";
  } else {
    *out << "exited with " << ending.exit_code;
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) throw std::invalid_argument("no program to start");
  // Only the input and output ends are kept by the test, so an error pipe would leave the test
  // with no end to read from.
  if (options.errors.kind == Stream::Kind::kPipe) {
    throw std::invalid_argument("only the input and the output can be pipes");
  }
  // Looking the program up before the fork makes a missing program throw in the test, instead of
  // surfacing as exit code 127 from the child.
  std::optional<fs::path> program = find_program(argv[0]);
  if (!program) throw std::runtime_error("program not found: " + argv[0]);

  // Everything the child needs is made here, before the fork.
  std::vector<std::string> arg_texts = argv;
  std::vector<char*> args = c_strings(arg_texts);
  std::vector<std::string> env_texts = child_environment(options);
  std::vector<char*> env = c_strings(env_texts);
  Ends in = open_stream(options.input, true);
  Ends out = open_stream(options.output, false);
  Ends err = open_stream(options.errors, false);
  // Runs in the parent after the kept ends were moved out with exchange, so it closes only the
  // ends that now belong to the child.
  auto close_all = [&] {
    for (int* fd : {&in.child, &in.test, &out.child, &out.test, &err.child}) close_fd(*fd);
  };
  // A test writing to a child that has ended gets a failed send(), not SIGPIPE.
  if (in.test >= 0) ::signal(SIGPIPE, SIG_IGN);

  pid_ = fork();
  if (pid_ < 0) {
    close_all();
    fail("fork");
  }
  if (pid_ == 0) {
    take_stream(in.child, STDIN_FILENO);
    take_stream(out.child, STDOUT_FILENO);
    // stdout was already redirected above, so the error output follows the child's new output;
    // reversing the order would send it to the test's output.
    if (options.errors_to_output) {
      dup2(STDOUT_FILENO, STDERR_FILENO);
    } else {
      take_stream(err.child, STDERR_FILENO);
    }
    // The program starts as from a shell: default SIGPIPE, nothing blocked
    // but the signal that is to wait for it.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    if (options.waiting_signal != 0) sigaddset(&blocked, options.waiting_signal);
    // The mask is replaced, not added to, so the child does not keep signals that the forking
    // thread had blocked.
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    // The raised signal stays pending while blocked, and both the pending signal and the mask
    // survive execve, so the program starts with it waiting.
    if (options.waiting_signal != 0) raise(options.waiting_signal);
    execve(program->c_str(), args.data(), env.data());
    // Reached only when execve fails; _exit leaves the copied state of the test program alone, and
    // 127 marks a program that could not be run.
    _exit(127);
  }
  // The kept ends are moved into the members first, so close_all below cannot close them.
  to_child_ = std::exchange(in.test, -1);
  from_child_ = std::exchange(out.test, -1);
  close_all();
}

// The forked child keeps the test's descriptors as they are. An exception from `body` ends it with
// status 1, and _exit keeps it from going back into the test program.
ChildProcess ChildProcess::fork_running(const std::function<void()>& body) {
  ChildProcess child;
  child.pid_ = fork();
  if (child.pid_ < 0) fail("fork");
  if (child.pid_ == 0) {
    try {
      body();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  return child;
}

// The moved-from object is left with -1 everywhere, so its destructor kills and closes nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      to_child_(std::exchange(other.to_child_, -1)),
      from_child_(std::exchange(other.from_child_, -1)),
      buffer_(std::move(other.buffer_)) {}

ChildProcess::~ChildProcess() {
  kill_now();
  close_fd(to_child_);
  close_fd(from_child_);
}

// Writes repeatedly until all text is sent, because a pipe write may take only part of it. A write
// to a child that no longer reads fails with EPIPE rather than SIGPIPE, since the constructor
// ignores that signal, and send returns false.
bool ChildProcess::send(std::string_view text) {
  if (to_child_ < 0) throw std::logic_error("the child's input is not a pipe");
  while (!text.empty()) {
    ssize_t n = write(to_child_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ChildProcess::close_input() { close_fd(to_child_); }

// `give_up` bounds the whole call, not each read. Bytes after the first line end stay in buffer_:
// a chunk "a\nb" returns "a" and keeps "b". If the output then ends, the call returns nothing and
// "b" is never returned.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds give_up) {
  if (from_child_ < 0) throw std::logic_error("the child's output is not a pipe");
  const auto deadline = Clock::now() + give_up;
  for (;;) {
    if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    pollfd ready{from_child_, POLLIN, 0};
    int polled = poll(&ready, 1, millis_until(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = read(from_child_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

void ChildProcess::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

// When the child ends in time it is reaped and its status decoded. Otherwise it is killed with
// SIGKILL, reaped and reported with gave_up set and exit code -1. In both cases pid_ becomes -1,
// so a second wait throws.
Ending ChildProcess::wait(std::chrono::milliseconds give_up) {
  if (pid_ <= 0) throw std::logic_error("no child to wait for");
  Ending ending;
  if (await_end(pid_, give_up)) {
    int status = 0;
    pid_t reaped = -1;
    do {
      reaped = waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid_) ending = ending_of(status);
  } else {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ending.gave_up = true;
  }
  pid_ = -1;
  return ending;
}

// Reaping after the kill leaves no zombie process; the loop retries only waits that a signal
// interrupted.
void ChildProcess::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

Ending run_program(const std::vector<std::string>& argv, const SpawnOptions& options,
                   std::chrono::milliseconds give_up) {
  // The temporary's destructor runs after wait has already set pid_ to -1, so it kills nothing
  // more.
  return ChildProcess(argv, options).wait(give_up);
}

// A name that contains '/' is taken as a path from the current folder and is not searched. An
// unset PATH falls back to /usr/bin:/bin, and an empty entry means the current folder: "a::b"
// tries a, then ".", then b.
std::optional<fs::path> find_program(const std::string& name) {
  auto runnable = [](const fs::path& path) {
    std::error_code ec;
    return access(path.c_str(), X_OK) == 0 && !fs::is_directory(path, ec);
  };
  if (name.find('/') != std::string::npos) {
    return runnable(name) ? std::optional<fs::path>(name) : std::nullopt;
  }
  const char* search = std::getenv("PATH");
  std::string_view folders = search != nullptr ? search : "/usr/bin:/bin";
  for (;;) {
    std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds give_up) {
  const auto deadline = Clock::now() + give_up;
  // `done` is checked before the deadline, so a condition that already holds returns true even
  // with a zero `give_up`; otherwise it is checked again every 20 ms.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace quillmoor::testing
