/*
 * Sends one-shot requests to a model provider and turns each outcome into either answer text or an
 * error the page can show. The constructor normalises the stored settings, checks the base address
 * with split_address and recovers the key. chat plans a request in request_shaping, _build_request
 * joins it onto the base address, _request sends it with the one-shot time-out, and answer_text
 * reads the reply by provider family. Failures pass through _raise_http_error or the HttpError
 * handler, and both mask the key with _without_secrets in any outside text they quote. chat_stream
 * only hands the client and its arguments to ChatStream.
 */
#include "ai/provider_client.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "ai/chat_stream.h"
#include "ai/stream_text.h"
#include "core/ascii.h"
#include "core/json_rules.h"
#include "core/messages.h"
#include "core/text.h"
#include "notebook/assistant_records.h"

namespace quillmoor::ai {

namespace {

using core::as_text;
using core::member;

// The parts of an address the checks look at, split the way the page's users write
// addresses: "scheme:" first, then "//authority" up to the path, query or fragment.
struct AddressParts {
  std::string scheme;  // lower case; empty when there is none
  std::string userinfo;
  std::string host;  // lower case, an IPv6 literal without brackets
};

// A scheme is taken only when the text before the first colon starts with a letter and holds only
// letters, digits, '+', '-' or '.'. So "localhost:11434" gets the scheme "localhost" and no
// authority, because no "//" follows the colon.
AddressParts split_address(std::string_view url) {
  AddressParts parts;
  const std::size_t colon = url.find(':');
  const bool scheme_shaped =
      colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(url[0])) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  std::string_view rest = url;
  if (scheme_shaped) {
    parts.scheme = core::ascii_lower(url.substr(0, colon));
    rest = url.substr(colon + 1);
  }
  if (rest.substr(0, 2) != "//") return parts;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view hostport = authority;
  // The last '@' ends the userinfo, so "a@b@host" gives the userinfo "a@b" and the host "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = std::string(authority.substr(0, at));
    hostport = authority.substr(at + 1);
  }
  // "[::1]:11434" gives the host "::1", so a bracketed IPv6 literal keeps its inner colons.
  // Without a closing bracket, everything after "[" becomes the host.
  if (hostport.substr(0, 1) == "[") {
    const std::size_t close = hostport.find(']');
    parts.host =
        core::ascii_lower(hostport.substr(1, close == std::string_view::npos ? close : close - 1));
  } else {
    parts.host = core::ascii_lower(hostport.substr(0, hostport.find(':')));
  }
  return parts;
}

std::string without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// Any 2xx status counts as success, not only 200.
bool is_success(int status) { return status >= 200 && status <= 299; }

// Returns null for statuses without a fixed message. The caller then builds a generic message that
// carries the number.
const char* status_message(int status) {
  switch (status) {
    case 400:
      return "请求参数、图片或模型配置不正确";
    case 401:
      return "API Key 无效或已过期";
    case 403:
      return "当前 API Key 没有访问该模型的权限";
    case 404:
      return "模型或 Base URL 不存在";
    case 408:
      return "模型服务响应超时";
    case 413:
      return "请求内容或图片过大";
    case 429:
      return "请求过于频繁或账户额度不足";
    case 500:
      return "模型服务内部错误";
    case 502:
      return "模型服务网关异常";
    case 503:
      return "模型服务暂时不可用";
    case 504:
      return "模型服务响应超时";
    default:
      return nullptr;
  }
}

// The server's own explanation in an error body, or empty text.
std::string error_detail(std::string_view body) {
  // A body that is not JSON, or not an object, gives no detail, so only the status message is
  // shown.
  const auto parsed = core::parse_json(core::utf8_lossy(body));
  if (!parsed || !parsed->is_object()) return "";
  const json::object& root = parsed->get_object();
  const json::value* error = member(root, "error");
  // Shape {"error":{"message":m}} gives m. Otherwise the text comes from the top-level "error" or
  // "message" member, in that order.
  if (error != nullptr && error->is_object()) {
    const json::value* message = member(error->get_object(), "message");
    return message != nullptr ? as_text(*message) : "";
  }
  return core::first_truthy_text(root, {"error", "message"}, "");
}

// The text of the one-shot answer, by family.
std::string answer_text(ProviderFamily family, const json::object& answer) {
  std::string text;
  switch (family) {
    // Joins every block whose type is "text" and skips blocks of any other type. An answer made
    // only of such blocks yields empty text.
    case ProviderFamily::messages: {
      const json::value* content = member(answer, "content");
      if (content == nullptr || !content->is_array()) return "";
      for (const json::value& block : content->get_array()) {
        if (!block.is_object()) continue;
        const json::object& object = block.get_object();
        const json::value* type = member(object, "type");
        if (type == nullptr || !type->is_string() || type->get_string() != "text") continue;
        text += scalar_text(member(object, "text"));
      }
      return text;
    }
    case ProviderFamily::local_chat: {
      const json::value* message = member(answer, "message");
      if (message == nullptr || !message->is_object()) return "";
      return scalar_text(member(message->get_object(), "content"));
    }
    // Only the first choice is read. Its content may be a string or an array of parts, which
    // content_text joins.
    case ProviderFamily::chat_completions: {
      const json::value* choices = member(answer, "choices");
      if (choices == nullptr || !choices->is_array() || choices->get_array().empty()) return "";
      const json::value& first = choices->get_array().front();
      if (!first.is_object()) return "";
      const json::value* message = member(first.get_object(), "message");
      if (message == nullptr || !message->is_object()) return "";
      return content_text(member(message->get_object(), "content"));
    }
  }
  return text;
}

}  // namespace

// Any provider other than "anthropic" or "ollama" is sent in the chat-completions shape.
ProviderFamily family_of(std::string_view provider) {
  if (provider == "anthropic") return ProviderFamily::messages;
  if (provider == "ollama") return ProviderFamily::local_chat;
  return ProviderFamily::chat_completions;
}

AIProviderClient::AIProviderClient(const json::value& config, ClientTimeouts timeouts)
    : config_(notebook::normalize_ai_config(config)), timeouts_(timeouts) {
  provider_ = as_text(config_.at("provider"));
  base_url_ = _validated_base_url(provider_, as_text(config_.at("base_url")));
  model_ = as_text(config_.at("model"));
  // Recovered for every provider, so a damaged stored key shows up even with Ollama.
  api_key_ = unprotect_secret(as_text(config_.at("api_key_ciphertext")));
  if (model_.empty()) throw UserError(messages::MODEL_NAME_MISSING);
  if (provider_ != "ollama" && api_key_.empty()) throw UserError(messages::API_KEY_MISSING);
}

// Wipes the recovered key's bytes before the string's storage is released. Each copy of the client
// wipes its own key.
AIProviderClient::~AIProviderClient() { sodium_memzero(api_key_.data(), api_key_.size()); }

std::string AIProviderClient::_validated_base_url(std::string_view provider,
                                                  std::string_view base_url) {
  if (base_url.empty()) throw UserError("请填写 Base URL");
  const AddressParts parts = split_address(base_url);
  if (!parts.userinfo.empty()) throw UserError("Base URL 不能包含账号或密码");
  const bool local_ollama =
      provider == "ollama" && parts.scheme == "http" &&
      (parts.host == "127.0.0.1" || parts.host == "::1" || parts.host == "localhost");
  // The scheme is checked before the host. So "localhost:11434", whose scheme reads as
  // "localhost", is refused for lacking HTTPS rather than for its format.
  if (parts.scheme != "https" && !local_ollama) throw UserError("远程 API 必须使用 HTTPS");
  if (parts.host.empty()) throw UserError("Base URL 格式不正确");
  return without_trailing_slashes(base_url);
}

std::string AIProviderClient::_join(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return without_trailing_slashes(base_url_) + "/" + std::string(path);
}

platform::HttpRequest AIProviderClient::_build_request(const PlannedRequest& planned,
                                                       std::chrono::milliseconds timeout) const {
  platform::HttpRequest request;
  request.url = _join(planned.path);
  // Content-Type comes before the provider's own headers and is sent on GETs too.
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.insert(request.headers.end(), planned.headers.begin(), planned.headers.end());
  if (planned.get) {
    request.get = true;
  } else {
    request.body = core::to_json_spaced(planned.body);
  }
  request.timeout = timeout;
  return request;
}

std::string AIProviderClient::_without_secrets(std::string_view text, std::size_t limit) const {
  std::string out(text);
  if (!api_key_.empty()) {
    // After each replacement the search resumes past the 3-character "***", so the inserted mask
    // is never searched again.
    for (std::size_t at = out.find(api_key_); at != std::string::npos;
         at = out.find(api_key_, at + 3)) {
      out.replace(at, api_key_.size(), "***");
    }
  }
  return core::cp_cut(core::utf8_lossy(out), limit);
}

std::string AIProviderClient::_connect_failure(std::string_view description) const {
  const std::string reason = _without_secrets(description, 200);
  // A failure without any description falls back to the generic network message.
  if (reason.empty()) return "网络连接失败";
  return "无法连接模型服务：" + reason;
}

void AIProviderClient::_raise_http_error(int status, std::string_view error_body) const {
  // At most MAX_ERROR_BODY_BYTES of the body are parsed. For example, a status of 418 with
  // {"error":{"message":"x"}} becomes the generic message for HTTP 418 followed by "x".
  const std::string detail =
      _without_secrets(error_detail(error_body.substr(0, MAX_ERROR_BODY_BYTES)), 300);
  const char* known = status_message(status);
  std::string message =
      known != nullptr ? known : "API 请求失败（HTTP " + std::to_string(status) + "）";
  if (!detail.empty()) message += "：" + detail;
  throw AIProviderError(message);
}

json::object AIProviderClient::_request(const PlannedRequest& planned) const {
  using platform::HttpError;
  std::string body;
  try {
    auto response = platform::HttpResponse::create(_build_request(planned, timeouts_.one_shot));
    response->open();
    if (!is_success(response->status())) {
      std::string error_body;
      try {
        // A failed read of the error body is ignored, so the status still decides the message.
        while (error_body.size() < MAX_ERROR_BODY_BYTES && response->read(error_body)) {
        }
      } catch (const HttpError&) {
        // The status alone still tells the user what went wrong.
      }
      response->close();
      _raise_http_error(response->status(), error_body);
    }
    // Reading stops as soon as the body passes the limit, so an oversized answer costs at most one
    // chunk past MAX_RESPONSE_BYTES before it is refused below.
    while (body.size() <= MAX_RESPONSE_BYTES && response->read(body)) {
    }
    response->close();
  } catch (const HttpError& error) {
    switch (error.kind()) {
      case HttpError::Kind::connect:
        throw AIProviderError(_connect_failure(error.what()));
      case HttpError::Kind::timeout:
        throw AIProviderError(messages::MODEL_TIMEOUT);
      // Other transport failures are kept apart from AIProviderError, but their text is still
      // masked and cut to 200 characters.
      default:
        throw std::runtime_error(_without_secrets(error.what(), 200));
    }
  }
  if (body.size() > MAX_RESPONSE_BYTES) throw AIProviderError(messages::RESPONSE_TOO_LARGE);
  auto parsed = core::parse_json(body);
  if (!parsed) throw AIProviderError("模型服务返回了无效 JSON");
  if (!parsed->is_object()) throw AIProviderError("模型返回格式不正确");
  return std::move(parsed->get_object());
}

std::string AIProviderClient::chat(const json::value& messages,
                                   std::string_view system_prompt) const {
  const json::object answer = _request(_plan_request(messages, system_prompt, false));
  // Surrounding whitespace is trimmed before the emptiness check, so an answer of only spaces
  // counts as no text.
  std::string text = core::trimmed(answer_text(family_of(provider_), answer));
  if (text.empty()) throw AIProviderError(messages::NO_TEXT);
  return text;
}

ChatStream AIProviderClient::chat_stream(json::value messages, std::string system_prompt,
                                         StopFlag cancel_event,
                                         ResponseCallback response_callback) const {
  return ChatStream(*this, std::move(messages), std::move(system_prompt), std::move(cancel_event),
                    std::move(response_callback));
}

}  // namespace quillmoor::ai
