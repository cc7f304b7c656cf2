// The conversation as each provider family wants it: sanitised messages and images,
// family-specific message shapes, and the request body with its fields in order.
#include <algorithm>

#include "ai/provider_client.h"
#include "core/json_rules.h"
#include "core/messages.h"
#include "core/regex.h"
#include "core/text.h"

namespace quillmoor::ai {

namespace {

using core::member;
using core::text_or_default;

// Possessive, so a 7 MB payload that fails at its last character is not retried
// position by position.
const core::Regex& data_url_pattern() {
  static const core::Regex pattern(
      "data:(image/png|image/jpeg|image/webp|image/gif);base64,([A-Za-z0-9+/=\\s]++)");
  return pattern;
}

const core::Regex& white_space() {
  static const core::Regex pattern("\\s+");
  return pattern;
}

json::object text_message(const json::object& message) {
  return {{"role", message.at("role")}, {"content", message.at("content")}};
}

}  // namespace

json::array AIProviderClient::_sanitize_attachments(const json::value& value) {
  json::array out;
  if (!value.is_array()) return out;
  const json::array& items = value.get_array();
  // Only the first MAX_ATTACHMENTS items are looked at, and refused ones still use up a place. So
  // [bad, ok, ok, ok] yields two attachments, not three.
  const std::size_t count = std::min(items.size(), MAX_ATTACHMENTS);
  for (std::size_t i = 0; i < count; ++i) {
    if (!items[i].is_object()) continue;
    const json::object& item = items[i].get_object();
    const std::string data_url = text_or_default(item, "data_url", "");
    // The byte count is checked first because it is cheap. Code points are counted only when the
    // bytes exceed the limit, since text can never have more code points than bytes.
    if (data_url.size() > MAX_DATA_URL_CHARS && core::cp_length(data_url) > MAX_DATA_URL_CHARS) {
      continue;
    }
    const auto match = data_url_pattern().search(data_url);
    // The pattern must cover the whole text. A valid data URL with anything before or after it is
    // dropped.
    if (!match || match->begin != 0 || match->end != data_url.size()) continue;

    json::object attachment;
    attachment["name"] =
        core::cp_cut(core::trimmed(text_or_default(item, "name", "")), MAX_ATTACHMENT_NAME_CHARS);
    attachment["mime_type"] = *match->groups[1];
    // The pattern lets whitespace into the payload, so it is removed here for the families that
    // send raw base64. The full data_url is kept unchanged for the chat-completions image part.
    attachment["base64"] = white_space().replace_all(*match->groups[2], "");
    attachment["data_url"] = data_url;
    out.emplace_back(std::move(attachment));
  }
  return out;
}

json::array AIProviderClient::_safe_messages(const json::value& messages) {
  json::array out;
  if (!messages.is_array()) return out;
  const json::array& all = messages.get_array();
  // The window is cut before anything is dropped, so fewer than 20 may remain.
  const std::size_t first = all.size() > MAX_MESSAGES ? all.size() - MAX_MESSAGES : 0;
  for (std::size_t i = first; i < all.size(); ++i) {
    // A message that is not an object becomes an empty object, which the role check below then
    // drops.
    const json::object message = core::object_or_empty(all[i]);
    const std::string role = text_or_default(message, "role", "");
    const std::string content =
        core::cp_cut(core::trimmed(text_or_default(message, "content", "")), MAX_MESSAGE_CHARS);
    // Roles other than user and assistant, such as "system", are dropped, and so is content that
    // is empty after trimming. Content is cut to MAX_MESSAGE_CHARS code points.
    if ((role != "user" && role != "assistant") || content.empty()) continue;
    // Every kept message gets an "attachments" array, empty for assistant messages.
    // _provider_messages reads that array without checking for it.
    json::value attachments = json::array();
    if (role == "user") {
      const json::value* given = member(message, "attachments");
      attachments = _sanitize_attachments(given != nullptr ? *given : json::value());
    }
    out.emplace_back(json::object{
        {"role", role}, {"content", content}, {"attachments", std::move(attachments)}});
  }
  return out;
}

json::array AIProviderClient::_provider_messages(const json::array& safe_messages) const {
  const ProviderFamily family = family_of(provider_);
  json::array out;
  for (const json::value& item : safe_messages) {
    const json::object& message = item.get_object();
    const json::array& attachments = message.at("attachments").get_array();
    // A message without images keeps its content as a plain string in every family, and only its
    // role and content are sent.
    if (attachments.empty()) {
      out.emplace_back(text_message(message));
      continue;
    }
    json::object shaped;
    shaped["role"] = message.at("role");
    switch (family) {
      case ProviderFamily::messages: {
        json::array blocks{json::object{{"type", "text"}, {"text", message.at("content")}}};
        for (const json::value& a : attachments) {
          const json::object& attachment = a.get_object();
          blocks.emplace_back(
              json::object{{"type", "image"},
                           {"source", json::object{
                                          {"type", "base64"},
                                          {"media_type", attachment.at("mime_type")},
                                          {"data", attachment.at("base64")},
                                      }}});
        }
        shaped["content"] = std::move(blocks);
        break;
      }
      // Ollama keeps the text as content and puts the raw base64 payloads in a separate "images"
      // array.
      case ProviderFamily::local_chat: {
        shaped["content"] = message.at("content");
        json::array images;
        for (const json::value& a : attachments) images.emplace_back(a.get_object().at("base64"));
        shaped["images"] = std::move(images);
        break;
      }
      case ProviderFamily::chat_completions: {
        json::array parts{json::object{{"type", "text"}, {"text", message.at("content")}}};
        for (const json::value& a : attachments) {
          parts.emplace_back(
              json::object{{"type", "image_url"},
                           {"image_url", json::object{{"url", a.get_object().at("data_url")}}}});
        }
        shaped["content"] = std::move(parts);
        break;
      }
    }
    out.emplace_back(std::move(shaped));
  }
  return out;
}

PlannedRequest AIProviderClient::_plan_request(const json::value& messages,
                                               std::string_view system_prompt, bool stream) const {
  const json::array safe = _safe_messages(messages);
  // A conversation with nothing usable left after sanitising is refused before any request is
  // built.
  if (safe.empty()) throw UserError(messages::EMPTY_QUESTION);
  json::array shaped = _provider_messages(safe);
  const json::value temperature = config_.at("temperature");
  const json::string prompt(system_prompt);

  PlannedRequest planned;
  switch (family_of(provider_)) {
    // This family takes the system prompt as its own "system" field, not as a message. It caps the
    // answer at 1800 tokens and sends the key in the "x-api-key" header.
    case ProviderFamily::messages:
      planned.path = "/v1/messages";
      planned.body["model"] = model_;
      planned.body["max_tokens"] = 1800;
      planned.body["temperature"] = temperature;
      planned.body["system"] = prompt;
      planned.body["messages"] = std::move(shaped);
      planned.body["stream"] = stream;
      planned.headers = {{"x-api-key", api_key_}, {"anthropic-version", "2023-06-01"}};
      break;
    // The system prompt goes first in the message list, temperature goes under "options", and no
    // key header is sent.
    case ProviderFamily::local_chat: {
      planned.path = "/api/chat";
      json::array all{json::object{{"role", "system"}, {"content", prompt}}};
      for (json::value& m : shaped) all.emplace_back(std::move(m));
      planned.body["model"] = model_;
      planned.body["stream"] = stream;
      planned.body["messages"] = std::move(all);
      planned.body["options"] = json::object{{"temperature", temperature}};
      break;
    }
    case ProviderFamily::chat_completions: {
      planned.path = "/chat/completions";
      json::array all{json::object{{"role", "system"}, {"content", prompt}}};
      for (json::value& m : shaped) all.emplace_back(std::move(m));
      planned.body["model"] = model_;
      planned.body["temperature"] = temperature;
      planned.body["messages"] = std::move(all);
      planned.body["stream"] = stream;
      const std::string effort = core::as_text(config_.at("reasoning_effort"));
      // reasoning_effort is sent only to the "openai" provider, and only when it is set to
      // something other than "default".
      if (provider_ == "openai" && effort != "default") planned.body["reasoning_effort"] = effort;
      planned.headers = {{"Authorization", "Bearer " + api_key_}};
      break;
    }
  }
  return planned;
}

}  // namespace quillmoor::ai
