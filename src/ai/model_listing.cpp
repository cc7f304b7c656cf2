/*
 * Lists the models a provider offers and judges whether the assistant can answer. list_models
 * chooses the path and headers by provider family, and names_in extracts sorted, distinct names
 * from the answer. ollama_models reuses list_models with a probe configuration. assistant_setup
 * combines two checks: whether a client can be built from the settings, and whether an Ollama
 * server answers and has the model.
 */
#include "ai/model_listing.h"

#include <algorithm>
#include <optional>

#include "ai/provider_client.h"
#include "core/json_rules.h"
#include "core/messages.h"
#include "core/user_error.h"
#include "notebook/assistant_records.h"

namespace quillmoor::ai {

namespace {

// The names under `list` (Ollama: "models"; the others: "data") at `field`.
std::vector<std::string> names_in(const json::object& answer, std::string_view list,
                                  std::string_view field) {
  std::vector<std::string> names;
  const json::value* items = core::member(answer, list);
  // A missing or non-array list is a format error; items that are not objects or lack a non-empty
  // string name are skipped.
  if (items == nullptr || !items->is_array()) throw AIProviderError("模型返回格式不正确");
  for (const json::value& item : items->get_array()) {
    const json::value* name = item.is_object() ? core::member(item.get_object(), field) : nullptr;
    if (name != nullptr && name->is_string() && !name->get_string().empty()) {
      names.emplace_back(name->get_string());
    }
  }
  // Sorted, then duplicates removed: ["b","a","b"] gives ["a","b"].
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

std::vector<std::string> AIProviderClient::list_models() const {
  PlannedRequest planned;
  planned.get = true;
  switch (family_of(provider_)) {
    case ProviderFamily::local_chat:
      planned.path = "/api/tags";
      return names_in(_request(planned), "models", "name");
    case ProviderFamily::messages:
      planned.path = "/v1/models";
      planned.headers = {{"x-api-key", api_key_}, {"anthropic-version", "2023-06-01"}};
      return names_in(_request(planned), "data", "id");
    case ProviderFamily::chat_completions:
      planned.path = "/models";
      planned.headers = {{"Authorization", "Bearer " + api_key_}};
      return names_in(_request(planned), "data", "id");
  }
  // Reached only for a family outside the enumerators.
  return {};
}

std::vector<std::string> ollama_models(const std::string& base_url,
                                       std::chrono::milliseconds timeout) {
  // The model name only has to be present for the client; the listing does not use it.
  const json::object probe{{"provider", "ollama"}, {"base_url", base_url}, {"model", "-"}};
  // The one timeout is passed for both timeout values.
  return AIProviderClient(probe, {timeout, timeout}).list_models();
}

json::object assistant_setup(const json::object& ai_config, std::chrono::milliseconds timeout) {
  const json::object config = notebook::normalize_ai_config(ai_config);
  const std::string provider = core::as_text(config.at("provider"));
  const std::string model = core::as_text(config.at("model"));
  const std::string base_url = core::as_text(config.at("base_url"));

  json::value reason = nullptr;
  try {
    // Built only to see whether the constructor refuses the settings; exceptions other than
    // UserError propagate.
    AIProviderClient client(config, {timeout, timeout});
  } catch (const UserError& refused) {
    const std::string_view message = refused.what();
    // The reason is chosen by comparing the refusal's message text.
    if (message == messages::API_KEY_MISSING) {
      reason = "no_key";
    } else if (message == messages::MODEL_NAME_MISSING) {
      reason = "no_model";
    } else {
      reason = "invalid";
    }
  }

  // The configured address is used only for an accepted Ollama configuration; otherwise the
  // default address is probed, so the page can still offer a local model.
  const std::string ollama_url =
      provider == "ollama" && reason.is_null() ? base_url : DEFAULT_OLLAMA_URL;
  json::object ollama{{"reachable", false}, {"base_url", ollama_url}, {"models", json::array()}};
  try {
    json::array names;
    for (std::string& name : ollama_models(ollama_url, timeout)) names.emplace_back(name);
    ollama["reachable"] = true;
    ollama["models"] = std::move(names);
  } catch (const std::exception&) {
    // Nothing answers there: the chat offers the model settings instead.
  }

  // Only accepted Ollama settings are checked against the listing; other providers are ready once
  // a client can be built.
  if (provider == "ollama" && reason.is_null()) {
    const json::array& installed = ollama.at("models").as_array();
    if (!core::truthy_member(ollama, "reachable")) {
      reason = "unreachable";
    } else if (std::find(installed.begin(), installed.end(), json::value(model)) ==
               installed.end()) {
      reason = "no_model";
    }
  }
  // ready is true exactly when no reason was found.
  return json::object{{"ready", reason.is_null()}, {"provider", provider}, {"model", model},
                      {"base_url", base_url},      {"reason", reason},     {"ollama", ollama}};
}

}  // namespace quillmoor::ai
