#include "platform/http_client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace quillmoor::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Received bytes wait here for the reader; past this much the transfer pauses, so a
// slow reader never makes the buffer grow without bound.
constexpr std::size_t kPauseAt = 1 << 20;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_control_characters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

struct HttpResponse::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;
  std::function<bool(const sockaddr*)> admit_address;
  std::string body;
  char error_buffer[CURL_ERROR_SIZE] = {};

  bool attached = false;      // the easy handle is in the multi handle
  bool headers_done = false;  // status line and headers of the final answer arrived
  bool finished = false;      // libcurl reported the transfer as done
  bool paused = false;
  bool connected = false;
  CURLcode result = CURLE_OK;
  std::string buffer;
  Clock::time_point last_progress = Clock::now();
  curl_off_t uploaded = 0;

  ~Impl() {
    release_connection();
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(header_list);
    curl_slist_free_all(resolve_list);
  }

  // Closes the connection; the multi handle stays, because another thread may still
  // wake it through close().
  void release_connection() {
    if (easy == nullptr) return;
    if (attached) curl_multi_remove_handle(multi, easy);
    attached = false;
    curl_easy_cleanup(easy);
    easy = nullptr;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::string_view line(data, size * count);
    self->last_progress = Clock::now();
    if (line == "\r\n" || line == "\n") {
      // A proxy's CONNECT answer and interim 1xx answers end with a blank line as
      // well; only a final status of the server itself ends the headers.
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) self->headers_done = true;
    }
    return size * count;
  }

  static curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<Impl*>(user);
    if (!self->admit_address(&address->addr)) return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->buffer.size() >= kPauseAt) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->headers_done = true;
    self->last_progress = Clock::now();
    self->buffer.append(data, size * count);
    return size * count;
  }

  std::string failure_description() const {
    if (error_buffer[0] != '\0') return error_buffer;
    return curl_easy_strerror(result);
  }

  void note_progress() {
    if (easy == nullptr) return;
    curl_off_t sent = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (sent != uploaded) {
      uploaded = sent;
      last_progress = Clock::now();
    }
    if (!connected) {
      // Connecting has its own time-out in libcurl; the wait for data starts once the
      // connection (with TLS and any proxy tunnel) is up.
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer > 0) {
        connected = true;
        last_progress = Clock::now();
      }
    }
  }

  void perform() {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        finished = true;
        result = message->data.result;
      }
    }
  }
};

HttpResponse::HttpResponse(std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()), timeout_(timeout) {}

HttpResponse::~HttpResponse() = default;

std::shared_ptr<HttpResponse> HttpResponse::create(const HttpRequest& request) {
  global_init();
  std::shared_ptr<HttpResponse> response(new HttpResponse(request.timeout));
  Impl& impl = *response->impl_;
  impl.multi = curl_multi_init();
  impl.easy = curl_easy_init();
  if (impl.multi == nullptr || impl.easy == nullptr) {
    throw HttpError(HttpError::Kind::connect, "cannot create an HTTP handle");
  }

  for (const auto& [name, value] : request.headers) {
    // A line break in a value would smuggle in headers of its own. The value itself
    // may be a key, so only the header's name is named.
    if (has_control_characters(name) || has_control_characters(value) || name.empty()) {
      throw HttpError(HttpError::Kind::connect,
                      "invalid characters in the request header " + name.substr(0, 64));
    }
    impl.header_list = curl_slist_append(impl.header_list, (name + ": " + value).c_str());
  }
  // Large image uploads would otherwise wait for a "100 Continue" first.
  impl.header_list = curl_slist_append(impl.header_list, "Expect:");
  impl.body = request.body;

  CURL* easy = impl.easy;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  if (request.get) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, impl.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(impl.body.size()));
  }
  if (request.admit_address) {
    impl.admit_address = request.admit_address;
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::on_open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &impl);
  }
  if (request.proxy) {
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy->c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  }
  for (const std::string& entry : request.resolve) {
    impl.resolve_list = curl_slist_append(impl.resolve_list, entry.c_str());
  }
  if (impl.resolve_list != nullptr) curl_easy_setopt(easy, CURLOPT_RESOLVE, impl.resolve_list);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, impl.header_list);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "QuillmoorNotebook");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && *bundle != '\0') {
    // Only the named bundle is trusted then, not the system folder beside it.
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  // Proxies: with CURLOPT_PROXY unset, libcurl takes them from http_proxy, https_proxy,
  // all_proxy and no_proxy.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl.error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &impl);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &impl);
  return response;
}

bool HttpResponse::pump() {
  Impl& impl = *impl_;
  if (closed_.load()) {
    impl.release_connection();
    throw HttpError(HttpError::Kind::closed, "the response was closed");
  }
  impl.perform();
  if (impl.finished) return false;
  impl.note_progress();
  // Bytes the reader has not taken yet go out first: waiting on the socket now could
  // wait for a transfer that paused itself until the reader takes them.
  if (!impl.buffer.empty()) return true;

  const auto idle = Clock::now() - impl.last_progress;
  if (idle >= timeout_) {
    const bool connected = impl.connected;
    impl.release_connection();
    throw HttpError(connected ? HttpError::Kind::timeout : HttpError::Kind::connect, "timed out");
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_ - idle);
  // A close() from another thread ends this wait through curl_multi_wakeup.
  curl_multi_poll(impl.multi, nullptr, 0, static_cast<int>(std::max<long long>(1, left.count())),
                  nullptr);
  if (closed_.load()) return pump();
  impl.perform();
  return !impl.finished;
}

void HttpResponse::finish_with_failure() {
  Impl& impl = *impl_;
  const std::string description = impl.failure_description();
  const bool answered = impl.headers_done;
  impl.release_connection();
  throw HttpError(answered ? HttpError::Kind::transfer : HttpError::Kind::connect, description);
}

void HttpResponse::open() {
  Impl& impl = *impl_;
  if (impl.easy == nullptr) throw HttpError(HttpError::Kind::closed, "the response was closed");
  if (!impl.attached) {
    impl.last_progress = Clock::now();
    curl_multi_add_handle(impl.multi, impl.easy);
    impl.attached = true;
  }
  while (!impl.headers_done && pump()) {
  }
  if (impl.finished && impl.result != CURLE_OK) finish_with_failure();
  long code = 0;
  curl_easy_getinfo(impl.easy, CURLINFO_RESPONSE_CODE, &code);
  status_ = static_cast<int>(code);
  const char* text = nullptr;
  if (curl_easy_getinfo(impl.easy, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text != nullptr) {
    content_type_ = text;
  }
  text = nullptr;
  if (curl_easy_getinfo(impl.easy, CURLINFO_REDIRECT_URL, &text) == CURLE_OK && text != nullptr) {
    redirect_url_ = text;
  }
}

bool HttpResponse::read(std::string& out) {
  Impl& impl = *impl_;
  if (closed_.load()) {
    impl.release_connection();
    throw HttpError(HttpError::Kind::closed, "the response was closed");
  }
  if (impl.buffer.empty() && impl.paused && impl.easy != nullptr) {
    impl.paused = false;
    curl_easy_pause(impl.easy, CURLPAUSE_CONT);
  }
  while (impl.buffer.empty() && impl.easy != nullptr && pump()) {
  }
  if (!impl.buffer.empty()) {
    out += impl.buffer;
    impl.buffer.clear();
    return true;
  }
  if (impl.easy == nullptr) return false;
  if (impl.result != CURLE_OK) finish_with_failure();
  impl.release_connection();
  return false;
}

void HttpResponse::finish() {
  closed_.store(true);
  impl_->release_connection();
}

void HttpResponse::close() {
  closed_.store(true);
  curl_multi_wakeup(impl_->multi);
}

}  // namespace quillmoor::platform
