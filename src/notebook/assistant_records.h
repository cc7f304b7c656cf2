// The assistant's records inside the notebook document: model settings, the stored
// conversation, imported agent memories and the memory import settings. These
// records are closed: a normalised record holds exactly its own fields, in order.
#pragma once

#include "core/json.h"

#include <array>
#include <string>
#include <string_view>

namespace quillmoor::notebook {

struct ProviderDefaults {
  std::string_view provider;
  std::string_view base_url;
  std::string_view model;
};

// The providers we know, in the order the settings page lists them.
inline constexpr std::array<ProviderDefaults, 5> PROVIDER_DEFAULTS = {{
    {"openai", "https://api.openai.com/v1", "gpt-4.1-mini"},
    {"anthropic", "https://api.anthropic.com", "claude-sonnet-4-20250514"},
    {"deepseek", "https://api.deepseek.com", "deepseek-chat"},
    {"compatible", "", ""},
    {"ollama", "http://127.0.0.1:11434", "qwen3:8b"},
}};

// The table row of `provider` (exact, lower-case name), or nullptr when unknown.
const ProviderDefaults* find_provider_defaults(std::string_view provider);

// What a base address or model made only of blanks becomes: in the notebook the
// provider's default, so that one pass settles it; the agent configuration file
// keeps it empty, as the user wrote it.
enum class BlankModelSetting { provider_default, empty };

// Each takes any value, returns a new record or array and leaves its argument unchanged.
json::object normalize_ai_config(const json::value& value,
                                 BlankModelSetting blank = BlankModelSetting::provider_default);
json::array normalize_copilot_history(const json::value& value);
json::array normalize_agent_memories(const json::value& value);
json::object normalize_agent_memory_settings(const json::value& value);

// What the page may see of the model settings: never the protected key itself.
json::object public_ai_config(const json::value& ai_config);

// The Codex folder: $CODEX_HOME when set, else `.codex` in the user's home folder.
std::string default_codex_root();

}  // namespace quillmoor::notebook
