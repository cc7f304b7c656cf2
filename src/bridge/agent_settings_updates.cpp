// Changing the model and agent settings, and trying the connection. Every change
// saves the agent configuration file and the notebook, under the bridge lock.
#include <filesystem>

#include "ai/provider_client.h"
#include "bridge/desktop_api.h"
#include "bridge/envelope.h"
#include "core/json_rules.h"
#include "core/text.h"
#include "core/user_error.h"
#include "notebook/assistant_records.h"
#include "platform/paths.h"
#include "platform/secrets.h"

namespace quillmoor::bridge {

namespace {

constexpr const char* kModelSection = "model";

// A new key replaces the stored one; otherwise clear_api_key removes it.
void apply_api_key_change(json::object& ai, const json::object& payload) {
  // A new non-blank key wins even when clear_api_key is also set. A blank or whitespace-only key
  // falls through to the clear check, and with neither, the stored ciphertext stays.
  const json::value* key = core::member(payload, "api_key");
  if (key != nullptr && key->is_string()) {
    std::string plain = core::trimmed(key->get_string());
    if (!plain.empty()) {
      // Here only the output of platform::protect_secret is stored, not the plain key.
      ai["api_key_ciphertext"] = platform::protect_secret(plain);
      return;
    }
  }
  if (core::truthy_member(payload, "clear_api_key")) ai["api_key_ciphertext"] = "";
}

}  // namespace

json::object DesktopApi::update_ai_settings(const json::value& payload_value) {
  std::lock_guard guard(_lock);
  const json::object& payload = core::object_view(payload_value);
  json::object ai = notebook::normalize_ai_config(core::stored_or(_data, "ai_config", nullptr));

  std::string provider = core::as_text(ai.at("provider"));
  if (const json::value* given = core::member(payload, "provider")) {
    // A null provider becomes the empty name, and a given name is lowercased before the lookup, so
    // letter case in the payload does not matter.
    provider = given->is_null() ? "" : core::unicode_lower(core::as_text(*given));
  }
  // An unknown provider throws before anything is changed, so the notebook and the agent file stay
  // as they were.
  if (notebook::find_provider_defaults(provider) == nullptr) {
    throw UserError("不支持的 AI Provider");
  }
  ai["provider"] = provider;
  for (const char* key : {"base_url", "model"}) {
    if (const json::value* given = core::member(payload, key)) {
      ai[key] = core::trimmed(core::as_text(*given));
    }
  }
  // Temperature is copied as given; the whole section then passes through normalize_ai_config
  // before it is stored.
  if (const json::value* given = core::member(payload, "temperature")) ai["temperature"] = *given;
  apply_api_key_change(ai, payload);
  ai = notebook::normalize_ai_config(ai);
  _data["ai_config"] = ai;

  // Reasoning effort has no say here: the file keeps its own.
  json::object config = _agent_config;
  // Only these four keys are copied into the agent file's model section, so its reasoning effort
  // and any other keys remain.
  json::object& model = config[kModelSection].as_object();
  for (const char* key : {"provider", "base_url", "model", "temperature"}) model[key] = ai.at(key);
  _agent_config = _agent_store.save(config);
  // The agent file is saved before the notebook.
  _save(true);
  return notebook::public_ai_config(ai);
}

json::object DesktopApi::update_agent_config(const json::value& payload_value) {
  std::lock_guard guard(_lock);
  const json::object& payload = core::object_view(payload_value);
  json::object merged = _agent_config;
  // Shallow merge: each key of a given section replaces the same key in the copy and other keys
  // stay; sections other than these three, or ones that are not objects, are ignored.
  for (const char* section : {"model", "agent", "context"}) {
    const json::value* changes = core::member(payload, section);
    if (changes == nullptr || !changes->is_object()) continue;
    json::object& target = merged[section].as_object();
    for (const auto& member : changes->get_object()) target[member.key()] = member.value();
  }
  _agent_config = _agent_store.save(merged);

  json::object ai = notebook::normalize_ai_config(core::stored_or(_data, "ai_config", nullptr));
  apply_api_key_change(ai, payload);
  _data["ai_config"] = ai;
  // Runs after the key change is stored, so the sync starts from a notebook ai_config that already
  // holds the new key.
  _sync_ai_config_from_agent();
  _save(true);
  return get_agent_config();
}

json::value DesktopApi::choose_agent_workspace_folder() {
  if (!window()) return Envelope::refused(WINDOW_NOT_READY);
  std::string start = with_lock(
      [&] { return core::as_text(_agent_config.at("agent").as_object().at("workspace_root")); });
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kFolder;
  request.directory = start.empty() ? platform::home_dir().string() : start;
  const DialogAnswer answer = ask_file_dialog(window(), request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow)
    return Envelope::refused(WINDOW_NOT_READY);
  if (!answer.chosen()) return get_agent_config();

  std::error_code ec;
  std::filesystem::path folder = std::filesystem::canonical(answer.first(), ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    return Envelope::refused("选择的工作区无效");
  }
  std::lock_guard guard(_lock);
  json::object agent = _agent_config.at("agent").as_object();
  agent["workspace_root"] = folder.string();
  // Passes only the agent section, so the model and context sections keep their current values.
  return update_agent_config(json::object{{"agent", std::move(agent)}});
}

json::object DesktopApi::test_ai_connection() {
  json::object ai = with_lock(
      [&] { return notebook::normalize_ai_config(core::stored_or(_data, "ai_config", nullptr)); });
  try {
    // Sends one fixed user message with a fixed system text; the answer is cut to 100 by
    // core::cp_cut and returned with the client's provider and model.
    ai::AIProviderClient client(ai);
    json::array messages{json::object{{"role", "user"}, {"content", "只回复：连接成功"}}};
    std::string answer = client.chat(messages, "你是连接测试助手，只回复“连接成功”。");
    return Envelope::ok({{"message", core::cp_cut(answer, 100)},
                         {"provider", client.provider()},
                         {"model", client.model()}});
  } catch (const std::exception& failure) {
    // Any failure, including one raised while talking to the provider, becomes a refused envelope
    // through page_message.
    return Envelope::refused(page_message(failure, "test_ai_connection"));
  }
}

}  // namespace quillmoor::bridge
