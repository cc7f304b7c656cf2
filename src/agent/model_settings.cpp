/*
 * Keeps the model settings of the agent configuration file and the notebook's AI settings in step;
 * each function takes its input by value or const reference and returns a new object, except
 * apply_api_key_change, which edits in place. A change from the page goes through
 * merged_agent_config for the file and updated_ai_config for the notebook, where
 * apply_api_key_change seals any new key. notebook::normalize_ai_config is applied to notebook
 * settings both before and after they are changed. agent_config_view and agent_config_issues then
 * describe the result to the page.
 */
#include "agent/model_settings.h"

#include "core/json_rules.h"
#include "core/text.h"
#include "core/user_error.h"
#include "notebook/assistant_records.h"
#include "platform/secrets.h"

namespace quillmoor::agent {

namespace {

// The members copied from the file into the notebook; reasoning_effort goes this way only, not
// back.
constexpr const char* kModelKeys[] = {"provider", "base_url", "model", "temperature",
                                      "reasoning_effort"};

}  // namespace

json::object ai_config_with_agent_model(const json::value& stored_ai,
                                        const json::object& agent_config) {
  // Starting from the notebook's own settings keeps every member outside these five, such as the
  // sealed key.
  json::object ai = notebook::normalize_ai_config(stored_ai);
  const json::object& model = agent_config.at("model").as_object();
  for (const char* key : kModelKeys) ai[key] = model.at(key);
  // Normalized again, because the copied values come straight from the file.
  return notebook::normalize_ai_config(ai);
}

json::object agent_config_with_ai(json::object agent_config, const json::object& ai) {
  json::object& model = agent_config["model"].as_object();
  // Only four keys: reasoning_effort is absent, so the file's value is left alone.
  for (const char* key : {"provider", "base_url", "model", "temperature"}) model[key] = ai.at(key);
  return agent_config;
}

json::object merged_agent_config(json::object agent_config, const json::object& payload) {
  // Payload members other than these three sections are ignored.
  for (const char* section : {"model", "agent", "context"}) {
    const json::value* changes = core::member(payload, section);
    if (changes == nullptr || !changes->is_object()) continue;
    json::object& target = agent_config[section].as_object();
    // A key present in the payload replaces the stored one and other keys stay; for example
    // {"model":{"model":"x"}} changes only model.model. A nested object is replaced whole, not
    // merged.
    for (const auto& member : changes->get_object()) target[member.key()] = member.value();
  }
  return agent_config;
}

void apply_api_key_change(json::object& ai, const json::object& payload) {
  const json::value* key = core::member(payload, "api_key");
  if (key != nullptr && key->is_string()) {
    std::string plain = core::trimmed(key->get_string());
    // A key that is blank after trimming falls through to the clear check, so "   " with no
    // clear_api_key leaves the stored key as it is.
    if (!plain.empty()) {
      ai["api_key_ciphertext"] = platform::protect_secret(plain);
      // A real key wins even when clear_api_key is also set.
      return;
    }
  }
  // Clearing stores an empty string; the member is not removed.
  if (core::truthy_member(payload, "clear_api_key")) ai["api_key_ciphertext"] = "";
}

json::object updated_ai_config(const json::value& stored_ai, const json::object& payload) {
  json::object ai = notebook::normalize_ai_config(stored_ai);
  std::string provider = core::as_text(ai.at("provider"));
  if (const json::value* given = core::member(payload, "provider")) {
    // Lower-cased before the lookup, so "OpenAI" is checked as "openai"; null becomes empty text
    // and is checked like any other value.
    provider = given->is_null() ? "" : core::unicode_lower(core::as_text(*given));
  }
  // The final provider is checked even when the payload names none, so a stored provider the
  // program no longer knows is refused here too.
  if (notebook::find_provider_defaults(provider) == nullptr) {
    throw UserError("不支持的 AI Provider");
  }
  ai["provider"] = provider;
  for (const char* key : {"base_url", "model"}) {
    if (const json::value* given = core::member(payload, key)) {
      // A member that is present replaces the stored value after trimming; a member that is absent
      // keeps it.
      ai[key] = core::trimmed(core::as_text(*given));
    }
  }
  // The temperature is taken as given; only the final normalize sees it.
  if (const json::value* given = core::member(payload, "temperature")) ai["temperature"] = *given;
  apply_api_key_change(ai, payload);
  return notebook::normalize_ai_config(ai);
}

json::object agent_config_view(const json::object& agent_config, const json::value& stored_ai,
                               const std::filesystem::path& config_path) {
  json::object view = agent_config;
  view["api_key_configured"] =
      stored_ai.is_object() && core::truthy_member(stored_ai.get_object(), "api_key_ciphertext");
  view["config_path"] = config_path.string();
  return view;
}

json::array agent_config_issues(const json::object& public_ai) {
  json::array issues;
  if (core::as_text(public_ai.at("model")).empty()) issues.emplace_back("未配置模型名称");
  if (core::as_text(public_ai.at("base_url")).empty()) issues.emplace_back("未配置 Base URL");
  // Only the provider "ollama" is spared the key check.
  if (public_ai.at("provider") != "ollama" && public_ai.at("api_key_configured") == false) {
    issues.emplace_back("未配置 API Key");
  }
  return issues;
}

}  // namespace quillmoor::agent
