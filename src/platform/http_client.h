// HTTP and HTTPS requests on libcurl for the model client: one fresh connection per
// request, redirects never followed, a time-out on connecting and on every single wait
// for data (not on the whole exchange), proxies from the environment, OpenSSL's trust
// store (SSL_CERT_FILE overrides it), and a response another thread may close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct sockaddr;

namespace quillmoor::platform {

struct HttpRequest {
  std::string url;
  // Sent in this order after libcurl's own headers.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with POST
  // Bounds connecting and every single wait for data.
  std::chrono::milliseconds timeout{60000};
  // A GET without a body instead of the POST.
  bool get = false;

  // For requests to addresses that someone else chose. Each address libcurl is about to
  // connect to is shown to `admit_address` first (an IPv4 or IPv6 socket address); false
  // refuses that connection.
  std::function<bool(const ::sockaddr*)> admit_address;
  // The proxy to use, "" for none; unset leaves the choice to the environment.
  std::optional<std::string> proxy;
  // "host:port:address[,address…]" entries that fix what a host name resolves to.
  std::vector<std::string> resolve;
};

class HttpError : public std::runtime_error {
 public:
  enum class Kind {
    connect,   // the connection could not be made or the request not sent
    timeout,   // connected, but a wait for data ran out
    transfer,  // the connection failed while the answer was read
    closed,    // another thread closed the response
  };
  HttpError(Kind kind, const std::string& description)
      : std::runtime_error(description), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// One request in flight. The reading side (open, read, status) belongs to one thread;
// close() may be called from any thread at any time, also after the end.
class HttpResponse {
 public:
  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  // Prepares the request without sending anything. Throws HttpError(connect) when
  // libcurl refuses the request itself (a malformed address, a bad header).
  static std::shared_ptr<HttpResponse> create(const HttpRequest& request);

  // Sends the request and waits until the status line and headers of the final answer
  // arrived. Throws HttpError on failure; a closed response throws Kind::closed.
  void open();
  // The HTTP status code once open() returned.
  int status() const { return status_; }
  // The answer's Content-Type header ("" when none) and, for a redirect, the absolute
  // address it points to ("" otherwise), once open() returned.
  const std::string& content_type() const { return content_type_; }
  const std::string& redirect_url() const { return redirect_url_; }

  // Appends the next bytes of the body to `out`. Returns false at the end of the body
  // (nothing appended). Throws HttpError on a time-out, a transfer failure or a close.
  bool read(std::string& out);

  // Makes a waiting open() or read() return with Kind::closed and drops the connection
  // on the reading thread's next step. Safe from any thread.
  void close();
  bool closed() const { return closed_.load(); }

  // The reading thread is done with the response: drops the connection now. Later
  // reads throw Kind::closed; close() stays safe.
  void finish();

 private:
  explicit HttpResponse(std::chrono::milliseconds timeout);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> closed_{false};
  int status_ = 0;
  std::string content_type_;
  std::string redirect_url_;
  std::chrono::milliseconds timeout_;

  // One step of the transfer: waits at most until the wait time-out, then lets libcurl
  // work. Returns false once the transfer has finished.
  bool pump();
  void finish_with_failure();
};

}  // namespace quillmoor::platform
