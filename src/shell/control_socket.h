// The running program's local control socket: a Unix socket, one per data folder,
// that speaks the headless protocol (JSON lines in, answers out, in any order) so
// that `quillmoor --headless --attach` and other local tools reach the program
// that holds the notebook instead of writing it themselves. Only the same user
// may connect: the socket lives in the user's runtime folder, is made 0600, and
// every peer's uid is checked.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "bridge/desktop_api.h"
#include "core/unique_fd.h"

namespace quillmoor::shell {

// At most this many tools connected at once; a further one is closed at once.
inline constexpr std::size_t kControlConnections = 8;

// Where the socket of the data folder `data_root` lives: `$XDG_RUNTIME_DIR`, or a
// folder of this user's own under /tmp when that is unset. Nothing when no such
// folder can be had safely.
std::optional<std::filesystem::path> control_socket_path(const std::filesystem::path& data_root);

class ControlSocket {
 public:
  // Listens at `path`, replacing a socket left there by a program that ended (the
  // caller holds the data folder's lock, so none other can be listening). Throws
  // std::system_error when it cannot.
  ControlSocket(bridge::DesktopApi& api, std::filesystem::path path);
  // Stops listening, ends every connection after the calls it has running, and
  // removes the socket file.
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

 private:
  void accept_loop(std::stop_token stop);
  void serve(int fd);

  bridge::DesktopApi& api_;
  std::filesystem::path path_;
  core::UniqueFd listener_;
  core::UniqueFd wake_;  // an eventfd that ends the accept loop
  std::mutex lock_;
  std::set<int> open_;  // the connections being served
  struct Connection {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  // Joined when done, at the next connection or at the end.
  std::vector<Connection> connections_;
  std::jthread acceptor_;
};

// Forwards `in` to the socket at `path` and its answers to `out` until the input
// ends and every answer is in. False when nothing listens there.
bool attach_to_control_socket(const std::filesystem::path& path, int in, int out);

}  // namespace quillmoor::shell
