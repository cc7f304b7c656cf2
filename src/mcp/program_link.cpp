/*
 * Carries the server's calls to the notebook. SocketLink sends line-delimited JSON calls with ids
 * over a Unix socket to a running program. call_in_process runs the call in this process under the
 * data folder lock. NotebookLink tries the socket first, then the in-process call, and retries
 * every 100 ms until its patience runs out while another process holds the folder without
 * answering. A LinkLost from the socket drops the connection and leads to the next attempt; other
 * failures reach the caller as ProgramFailure.
 */
#include "mcp/program_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "bridge/desktop_api.h"
#include "bridge/dispatch.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "platform/data_folder_lock.h"
#include "shell/control_socket.h"

namespace quillmoor::mcp {

namespace fs = std::filesystem;

namespace {

// How long to wait before asking a program that holds the data folder again.
constexpr std::chrono::milliseconds kRetryPause{100};
// The number of bytes asked for in each recv while a line is read.
constexpr std::size_t kReadPiece = 64 * 1024;

bool send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE. send may write only part
    // of the text, so the loop sends the rest; EINTR is retried, and zero or an error gives false.
    const ssize_t put = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Whether the program has closed its side while the connection stood idle
// (it sends nothing unasked, so anything to read then is the end).
bool closed_by_program(int fd) {
  // A zero timeout makes poll check only, never wait.
  pollfd wait{fd, POLLIN, 0};
  if (::poll(&wait, 1, 0) <= 0) return false;
  if ((wait.revents & (POLLHUP | POLLERR)) != 0) return true;
  char byte = 0;
  // The peek leaves the byte unread; a result of 0 (end of stream) or an error counts as closed,
  // and a waiting byte counts as open.
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

}  // namespace

std::optional<SocketLink> SocketLink::connect(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path and its terminator must fit in sun_path; a longer path gives nullopt rather than a
  // cut address.
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  core::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::nullopt;
  }
  return SocketLink(std::move(fd));
}

json::value SocketLink::call(std::string_view name, const json::array& args) {
  // The check runs before anything is sent, so a program that closed while idle throws LinkLost
  // before the request is written, and NotebookLink can take the call elsewhere.
  if (closed_by_program(fd_.get())) throw LinkLost("the program closed the connection");
  const std::int64_t id = next_id_++;
  std::string request =
      core::to_json_compact(json::object{{"id", id}, {"call", name}, {"args", args}});
  request += '\n';
  if (!send_all(fd_.get(), request)) throw LinkLost("the program's connection ended");
  for (;;) {
    std::optional<json::value> answer = core::parse_json(next_line());
    // Lines that are not JSON objects, or that carry another id, are passed over until the answer
    // to this call arrives.
    if (!answer || !answer->is_object()) continue;
    const json::object& fields = answer->get_object();
    const json::value* answered = core::member(fields, "id");
    if (answered == nullptr || core::as_integer(*answered) != id) continue;
    if (const json::value* error = core::member(fields, "error")) {
      throw ProgramFailure(core::as_text(*error));
    }
    const json::value* result = core::member(fields, "result");
    // An answer without a result gives null.
    return result != nullptr ? *result : json::value(nullptr);
  }
}

std::string SocketLink::next_line() {
  // scanned makes each search start where the last one stopped; with 100 bytes buffered and no
  // newline, the next find starts at byte 100.
  std::size_t scanned = 0;
  for (;;) {
    if (std::size_t end = buffered_.find('\n', scanned); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    scanned = buffered_.size();
    buffered_.resize(scanned + kReadPiece);
    const ssize_t got = ::recv(fd_.get(), buffered_.data() + scanned, kReadPiece, 0);
    // The buffer shrinks to the bytes actually received before errors are looked at, so a failed
    // read leaves no unwritten bytes behind.
    buffered_.resize(scanned + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw LinkLost("the program's connection ended before its answer");
  }
}

std::optional<json::value> call_in_process(const platform::Locations& locations,
                                           std::string_view name, const json::array& args,
                                           pid_t* holder) {
  try {
    std::optional<platform::DataFolderLock> lock =
        platform::DataFolderLock::acquire(locations.user_data_root, holder);
    // nullopt means another process holds the lock, and holder then names it.
    if (!lock) return std::nullopt;
    // Made and let go within the lock: the notebook is saved at every change, and
    // every job the call started has ended when the api is gone.
    bridge::DesktopApi api(locations);
    json::value result = bridge::dispatch(api, name, args);
    api.stop_work();
    return result;
  } catch (const std::exception& failure) {
    throw ProgramFailure(failure.what());
  }
}

NotebookLink::NotebookLink(platform::Locations locations, std::chrono::milliseconds patience)
    : locations_(std::move(locations)),
      socket_path_(shell::control_socket_path(locations_.user_data_root)),
      patience_(patience) {}

json::value NotebookLink::call(std::string_view name, json::array args) {
  const auto deadline = std::chrono::steady_clock::now() + patience_;
  pid_t holder = 0;
  for (;;) {
    // A connection is tried only when none is held and a socket path is known; a failed connect
    // leaves program_ empty.
    if (!program_ && socket_path_) program_ = SocketLink::connect(*socket_path_);
    if (program_) {
      try {
        return program_->call(name, args);
      } catch (const LinkLost& lost) {
        // A program that stops answers the calls it has read; one it had not read
        // yet has not run, and goes to whoever holds the notebook next.
        core::log_event(std::string("MCP: ") + lost.what());
        program_.reset();
      }
    }
    // This runs when there is no program or its link was lost.
    if (std::optional<json::value> result = call_in_process(locations_, name, args, &holder)) {
      return *std::move(result);
    }
    // The deadline is checked after each attempt, so even zero patience makes one full attempt.
    if (std::chrono::steady_clock::now() >= deadline) {
      std::string message = "数据目录正在被另一个 Quillmoor记事本 使用";
      // The holder's process id is added to the message only when it is known.
      if (holder > 0) message += "（进程 " + std::to_string(holder) + "）";
      throw ProgramFailure(message + "，但它没有应答");
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace quillmoor::mcp
