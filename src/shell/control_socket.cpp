/*
 * Picks a private per-user folder for a Unix socket per data folder, listens there, and runs one
 * HeadlessHost per accepted connection on its own thread. The accept thread waits on both the
 * listener and an eventfd. The destructor writes the eventfd to stop it, shuts down the read side
 * of each open connection so its host finishes, then joins the connection threads and unlinks the
 * socket. open_ and connections_ are shared under lock_ by the accept thread, the connection
 * threads and the destructor. attach_to_control_socket is the client side: it copies input to the
 * socket and the socket's answers to output on two threads.
 */
#include "shell/control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <system_error>

#include "core/log.h"
#include "platform/paths.h"
#include "shell/headless_host.h"

namespace quillmoor::shell {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A folder only this user can enter, made when missing.
bool private_folder(const fs::path& folder) {
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path needs room for the terminating NUL, so a path of exactly sizeof sun_path characters
  // is refused too.
  if (text.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    fail("socket path " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; a return of 0 or an error ends the
    // copy with false.
    const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

std::optional<fs::path> control_socket_path(const fs::path& data_root) {
  // Without XDG_RUNTIME_DIR (AI tools start their servers with a bare environment)
  // the session's own runtime folder is still this user's when it exists.
  fs::path folder;
  const std::string session = "/run/user/" + std::to_string(::geteuid());
  struct stat info {};
  // An empty XDG_RUNTIME_DIR counts as unset.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    folder = fs::path(runtime) / "quillmoor";
  } else if (::lstat(session.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
             info.st_uid == ::geteuid()) {
    folder = fs::path(session) / "quillmoor";
  } else {
    folder = fs::temp_directory_path() / ("quillmoor-" + std::to_string(::geteuid()));
  }
  if (!private_folder(folder)) return std::nullopt;
  // The name comes from the absolute, normalized data folder, so two spellings of the same folder
  // share one socket.
  return folder / (platform::path_key(fs::absolute(data_root).lexically_normal()) + ".sock");
}

ControlSocket::ControlSocket(bridge::DesktopApi& api, fs::path path)
    : api_(api), path_(std::move(path)) {
  const sockaddr_un address = address_of(path_);
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_.valid()) fail("socket");
  ::unlink(path_.c_str());
  // umask 0177 makes bind create the socket file with mode 0600; the old mask is restored before
  // any failure is raised.
  const mode_t before = ::umask(0177);
  const int bound =
      ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(before);
  if (bound != 0) fail("bind " + path_.string());
  if (::listen(listener_.get(), 16) != 0) fail("listen " + path_.string());
  // A tool that goes away before its answers are written must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  wake_.reset(::eventfd(0, EFD_CLOEXEC));
  if (!wake_.valid()) fail("eventfd");
  acceptor_ = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
}

ControlSocket::~ControlSocket() {
  acceptor_.request_stop();
  const std::uint64_t one = 1;
  // request_stop alone cannot wake poll, which waits with no timeout, so this eventfd write is
  // what lets accept_loop return before join.
  [[maybe_unused]] const ssize_t woke = ::write(wake_.get(), &one, sizeof one);
  acceptor_.join();
  {
    // Ends each connection's input: its host answers the calls it has and returns.
    std::lock_guard guard(lock_);
    for (int fd : open_) ::shutdown(fd, SHUT_RD);
  }
  // The threads are moved out under the lock and joined outside it, because each connection thread
  // takes lock_ at the end of serve, and joining while holding the lock would deadlock.
  std::vector<Connection> ending;
  {
    std::lock_guard guard(lock_);
    ending.swap(connections_);
  }
  ending.clear();  // joins
  ::unlink(path_.c_str());
}

void ControlSocket::accept_loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd waits[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      core::log_event(std::string("Control socket stopped: ") + std::strerror(errno));
      return;
    }
    // A readable eventfd means the destructor is stopping, even when a connection is also waiting.
    if (waits[1].revents != 0) return;
    core::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // A failed accept is skipped and does not end the loop.
    if (!fd.valid()) continue;
    if (!same_user(fd.get())) {
      core::log_event("Control socket refused a connection of another user");
      continue;
    }
    std::lock_guard guard(lock_);
    // Connection threads that have finished serve are joined and dropped here.
    std::erase_if(connections_, [](const Connection& each) { return each.done->load(); });
    // Over the limit, fd closes as it goes out of scope at continue, so the tool gets no answer.
    if (open_.size() >= kControlConnections) continue;
    const int raw = fd.release();
    open_.insert(raw);
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({done, std::jthread([this, raw, done] {
                              serve(raw);
                              *done = true;
                            })});
  }
}

void ControlSocket::serve(int fd) {
  {
    // Each stream buffer gets its own duplicated descriptor and closes it when the block ends. fd
    // itself stays open until it leaves open_ under the lock, so the destructor's shutdown only
    // reaches descriptors that are still this connection's.
    __gnu_cxx::stdio_filebuf<char> in_buffer(::dup(fd), std::ios::in);
    __gnu_cxx::stdio_filebuf<char> out_buffer(::dup(fd), std::ios::out);
    std::istream in(&in_buffer);
    std::ostream out(&out_buffer);
    try {
      HeadlessHost(api_, nullptr).run(in, out);
    } catch (const std::exception& failure) {
      core::log_event(std::string("Control connection ended: ") + failure.what());
    }
  }
  std::lock_guard guard(lock_);
  open_.erase(fd);
  ::close(fd);
}

bool attach_to_control_socket(const fs::path& path, int in, int out) {
  sockaddr_un address{};
  try {
    address = address_of(path);
  } catch (const std::system_error&) {
    return false;
  }
  core::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  // This thread copies the program's answers to out until the program closes its side. As a
  // jthread it is joined when the function returns, after the shutdown below, so every answer is
  // written before true is returned.
  std::jthread answers([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      std::size_t done = 0;
      while (done < static_cast<std::size_t>(got)) {
        const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got) - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
      }
    }
  });
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !write_all(fd.get(), buffer, static_cast<std::size_t>(got))) break;
  }
  // The program answers what it was sent, then closes its side.
  ::shutdown(fd.get(), SHUT_WR);
  return true;
}

}  // namespace quillmoor::shell
