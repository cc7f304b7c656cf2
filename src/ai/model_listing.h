// What the chosen provider offers and whether it can answer now: the installed
// models of a local Ollama, the model list of the other services, and the check
// the chat makes before its first question.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillmoor::ai {

// The address a local Ollama answers on when nothing else is configured.
inline constexpr const char* DEFAULT_OLLAMA_URL = "http://127.0.0.1:11434";

// The models installed in the Ollama at `base_url`. Throws as the model client does
// when it cannot be reached or answers something else.
std::vector<std::string> ollama_models(const std::string& base_url,
                                       std::chrono::milliseconds timeout);

// {ready, provider, model, base_url, reason, ollama: {reachable, base_url, models}}:
// whether the model settings `ai_config` (as the notebook stores them) can answer
// now, and what a local Ollama offers. `reason` is null when ready, else "no_key"
// (a service that needs a key has none), "unreachable" (Ollama chosen and not
// answering), "no_model" (no model chosen, or Ollama lacks the chosen one) or
// "invalid" (the settings themselves are refused). Only a local Ollama is asked;
// a remote service is never called by this check.
json::object assistant_setup(const json::object& ai_config, std::chrono::milliseconds timeout);

}  // namespace quillmoor::ai
