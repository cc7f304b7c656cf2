// The model provider client: one client per request, built from a copy of the
// notebook's AiConfig. It checks the settings, recovers the key, shapes the
// conversation for the provider's family, sends it and turns every failure into a
// message the page shows as it is.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/user_error.h"
#include "platform/http_client.h"
#include "platform/secrets.h"

namespace quillmoor::ai {

using platform::protect_secret;
using platform::unprotect_secret;

// A failure of the model service (HTTP, size, format, connection, key recovery).
class AIProviderError : public UserError {
 public:
  using UserError::UserError;
};

// The stream ended because its caller asked it to stop.
class AIStreamCancelled : public AIProviderError {
 public:
  AIStreamCancelled() : AIProviderError("请求已停止") {}
};

enum class ProviderFamily { chat_completions, messages, local_chat };
ProviderFamily family_of(std::string_view provider);

// Endpoint path, body and the provider's own headers of one request.
struct PlannedRequest {
  std::string path;
  json::object body;
  // A GET without a body instead of the POST of `body`.
  bool get = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Time-outs on connecting and on every single wait for data.
struct ClientTimeouts {
  std::chrono::milliseconds one_shot{60000};
  std::chrono::milliseconds stream{90000};
};

// Set by another thread to stop a stream; once set it stays set.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;
// Called with the open response (so another thread can close it) and with null once
// the stream has ended.
using ResponseCallback = std::function<void(const std::shared_ptr<platform::HttpResponse>&)>;

class ChatStream;

inline constexpr std::size_t MAX_MESSAGES = 20;
inline constexpr std::size_t MAX_MESSAGE_CHARS = 12000;
inline constexpr std::size_t MAX_ATTACHMENTS = 3;
inline constexpr std::size_t MAX_ATTACHMENT_NAME_CHARS = 255;
inline constexpr std::size_t MAX_DATA_URL_CHARS = 7100000;
inline constexpr std::size_t MAX_RESPONSE_BYTES = 2097152;
inline constexpr std::size_t MAX_ERROR_BODY_BYTES = 4096;
inline constexpr std::size_t MAX_STREAM_CHARS = 200000;
// The longest line a stream holds while it waits for the line's end. A line this long
// could carry more text than a whole answer may (a character escaped as a pair of
// "\uXXXX" takes 12 bytes), so a longer one fails as too large instead of growing.
inline constexpr std::size_t MAX_STREAM_LINE_BYTES = 12 * MAX_STREAM_CHARS + 65536;

class AIProviderClient {
 public:
  // Normalises `config`, then checks, in this order: base address, key recovery, model,
  // missing key. Throws UserError with the page's message.
  explicit AIProviderClient(const json::value& config, ClientTimeouts timeouts = {});
  ~AIProviderClient();
  AIProviderClient(const AIProviderClient&) = default;
  AIProviderClient& operator=(const AIProviderClient&) = default;

  const json::object& config() const { return config_; }
  const std::string& provider() const { return provider_; }
  const std::string& base_url() const { return base_url_; }
  const std::string& model() const { return model_; }

  // The answer text, trimmed and not empty.
  std::string chat(const json::value& messages, std::string_view system_prompt) const;

  // The names of the models the service offers: Ollama's installed models
  // (/api/tags), or the model list of the other providers (/models). The service's
  // failure reaches the caller as for chat().
  std::vector<std::string> list_models() const;

  // A lazy sequence of text pieces: nothing is sent before the first pull.
  ChatStream chat_stream(json::value messages, std::string system_prompt,
                         StopFlag cancel_event = nullptr,
                         ResponseCallback response_callback = nullptr) const;

  // Internal operations, shared with the stream reader.
  static std::string _validated_base_url(std::string_view provider, std::string_view base_url);
  std::string _join(std::string_view path) const;
  static json::array _sanitize_attachments(const json::value& value);
  static json::array _safe_messages(const json::value& messages);
  json::array _provider_messages(const json::array& safe_messages) const;
  PlannedRequest _plan_request(const json::value& messages, std::string_view system_prompt,
                               bool stream) const;
  platform::HttpRequest _build_request(const PlannedRequest& planned,
                                       std::chrono::milliseconds timeout) const;
  [[noreturn]] void _raise_http_error(int status, std::string_view error_body) const;
  json::object _request(const PlannedRequest& planned) const;

  // "无法连接模型服务：{reason}" for a connection failure's description.
  std::string _connect_failure(std::string_view description) const;
  // External text (a system description, a server's detail) with the key blotted out
  // and cut to `limit` characters.
  std::string _without_secrets(std::string_view text, std::size_t limit) const;
  const ClientTimeouts& _timeouts() const { return timeouts_; }

 private:
  json::object config_;
  std::string provider_;
  std::string base_url_;
  std::string model_;
  std::string api_key_;
  ClientTimeouts timeouts_;
};

}  // namespace quillmoor::ai
