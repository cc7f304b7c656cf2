// Redaction of imported agent conversation text: synthetic wrapper blocks go,
// secrets are masked, and texts that are only an agent's review prompt vanish.
#pragma once

#include "core/regex.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor::notebook {

struct RedactionPattern {
  std::string_view pattern;
  core::RegexOptions options;
};

// Wrapper blocks the agent adds around a message, each up to its nearest closing tag.
inline constexpr std::array<RedactionPattern, 2> SYNTHETIC_BLOCKS = {{
    {R"re(<in-app-browser-context.*?</in-app-browser-context>)re",
     {.caseless = true, .dotall = true}},
    {R"re(<codex_delegation>.*?</codex_delegation>)re", {.caseless = true, .dotall = true}},
}};

// Secret keys ("sk-" prefix), bearer tokens and named secrets with their keyword.
inline constexpr std::array<RedactionPattern, 3> SENSITIVE_PATTERNS = {{
    {R"re(\bsk-[A-Za-z0-9_\-]{12,}\b)re", {}},
    {R"re(\bBearer\s+[A-Za-z0-9._~+/=\-]{12,})re", {.caseless = true}},
    {R"re(\b(?:api[_\s-]?key|password|token|secret)\s*[:=]\s*['"]?[^\s'"]{6,})re",
     {.caseless = true}},
}};

inline constexpr std::string_view REDACTED_MARK = "[已隐藏敏感信息]";

// Lower-case openings of texts that are an agent reviewing another agent, not a conversation.
inline constexpr std::array<std::string_view, 2> SYNTHETIC_PREFIXES = {
    "the following is the codex agent history whose request action you are assessing",
    "you are reviewing an action proposed by another codex agent",
};

// The text without synthetic blocks and secrets, blank runs squeezed, trimmed, and
// cut to `limit` code points; empty when it is a synthetic review prompt.
std::string redact(std::string_view text, std::size_t limit);

}  // namespace quillmoor::notebook
