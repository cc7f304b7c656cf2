// The model and agent settings calls. The model settings live twice: in the
// agent configuration file and in the document's model settings, which the
// provider client reads; these calls keep the two in step.
#include <system_error>

#include "bridge/desktop_api.h"
#include "core/json_rules.h"
#include "notebook/assistant_records.h"

namespace quillmoor::bridge {

namespace {

constexpr const char* kModelKeys[] = {"provider", "base_url", "model", "temperature",
                                      "reasoning_effort"};

bool key_configured(const json::object& document) {
  const json::value* ai = core::member(document, "ai_config");
  return ai != nullptr && ai->is_object() &&
         core::truthy_member(ai->get_object(), "api_key_ciphertext");
}

}  // namespace

json::object DesktopApi::agent_config_copy() {
  std::lock_guard guard(_lock);
  return _agent_config;
}

void DesktopApi::_sync_ai_config_from_agent() {
  std::lock_guard guard(_lock);
  json::object ai = notebook::normalize_ai_config(core::stored_or(_data, "ai_config", nullptr));
  const json::object& model = _agent_config.at("model").get_object();
  for (const char* key : kModelKeys) ai[key] = model.at(key);
  _data["ai_config"] = notebook::normalize_ai_config(ai);
}

json::object DesktopApi::get_ai_settings() {
  std::lock_guard guard(_lock);
  return notebook::public_ai_config(core::stored_or(_data, "ai_config", nullptr));
}

json::object DesktopApi::get_agent_config() {
  std::lock_guard guard(_lock);
  json::object view = _agent_config;
  view["api_key_configured"] = key_configured(_data);
  view["config_path"] = _agent_store.path().string();
  return view;
}

bool DesktopApi::open_agent_config() {
  {
    std::lock_guard guard(_lock);
    // Rewrites the file in normalised form, and brings it back if it was deleted. A
    // file that cannot be written fails the call with the system's message.
    _agent_config = _agent_store.save(_agent_config);
  }
  std::shared_ptr<Window> bound = window();
  // Only the desktop's refusal to open the file answers false.
  try {
    return bound != nullptr && bound->open_with_default_app(_agent_store.path().string());
  } catch (const std::exception&) {
    return false;
  }
}

json::object DesktopApi::diagnose_agent_config() {
  const std::string config_path = _agent_store.path().string();
  try {
    std::lock_guard guard(_lock);
    _agent_config = _agent_store.load();
    _sync_ai_config_from_agent();
    json::object settings = get_ai_settings();
    json::array issues;
    if (core::as_text(settings.at("model")).empty()) issues.emplace_back("未配置模型名称");
    if (core::as_text(settings.at("base_url")).empty()) issues.emplace_back("未配置 Base URL");
    if (settings.at("provider") != "ollama" && settings.at("api_key_configured") == false) {
      issues.emplace_back("未配置 API Key");
    }
    bool ok = issues.empty();
    return json::object{{"ok", ok},
                        {"issues", std::move(issues)},
                        {"config_path", config_path},
                        {"provider", settings.at("provider")},
                        {"model", settings.at("model")}};
  } catch (const std::exception& failure) {
    return json::object{
        {"ok", false}, {"issues", json::array{failure.what()}}, {"config_path", config_path}};
  }
}

}  // namespace quillmoor::bridge
