// The headless host: bridge calls as JSON lines on stdin, answers on stdout.
// Calls run on a bounded pool of workers, so answers may come out of order.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/desktop_api.h"
#include "shell/scripted_window.h"

namespace quillmoor::shell {

class HeadlessHost {
 public:
  // `window` is null for an unbound host.
  HeadlessHost(bridge::DesktopApi& api, std::shared_ptr<ScriptedWindow> window);
  // Reads requests from the descriptor `input` in blocks until end of input, then
  // waits for the calls still running.
  void run(int input, std::ostream& out);
  // The same over a stream (a connection of the control socket); std::cin is read
  // through its descriptor.
  void run(std::istream& in, std::ostream& out);

 private:
  using NextLine = std::function<std::optional<std::string_view>()>;
  void serve(const NextLine& next_line, std::ostream& out);

  bridge::DesktopApi& api_;
  std::shared_ptr<ScriptedWindow> window_;
};

// The answer to one request (also the browser host's): the compact text of
// {"id", "result"} or {"id", "error"}.
std::string handle_request(bridge::DesktopApi& api, ScriptedWindow* window,
                           const json::value& request);

}  // namespace quillmoor::shell
