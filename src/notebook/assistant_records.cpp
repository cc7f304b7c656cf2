/*
 * Normalises the assistant records of the notebook document: AI model settings, the copilot
 * conversation, imported agent memories and the memory import settings. Each normaliser reads its
 * input through core's tolerant accessors, so a missing or wrongly typed field becomes a default,
 * and builds a fresh object that holds only its own keys. Arrays are first cut to their last N
 * elements, and only then are non-objects and empty entries dropped. The default Codex folder
 * comes from the environment, with the password database as the fallback for the home folder.
 */
#include "notebook/assistant_records.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/json_rules.h"
#include "core/text.h"
#include "core/uuid.h"
#include "notebook/memory_redaction.h"

namespace quillmoor::notebook {

namespace {

using core::cp_cut;
using core::member;
using core::text_or_default;
using core::trimmed;

constexpr std::size_t kHistoryWindow = 100;
constexpr std::size_t kHistoryTextLimit = 20000;
constexpr std::size_t kHistoryContextLimit = 12000;
constexpr std::size_t kAttachmentsKept = 3;
constexpr std::size_t kAttachmentNameLimit = 255;
constexpr std::size_t kAttachmentTypeLimit = 100;

// A memory keeps its last 36 messages and the document its last 100 memories; both windows are
// applied before any entries are filtered out.
constexpr std::size_t kMemoryWindow = 100;
constexpr std::size_t kMemoryMessageWindow = 36;
constexpr std::size_t kMemoryMessageLimit = 3000;
constexpr std::size_t kMemoryTitleLimit = 160;
constexpr std::size_t kMemoryWorkspaceLimit = 1000;
constexpr std::size_t kMemorySourcePathLimit = 2000;

constexpr std::size_t kSelectedSessionsConsidered = 30;
constexpr std::int64_t kDefaultMaxSessions = 30;

// The last `window` elements of an array, or none when the value is not an array.
std::span<const json::value> last_elements(const json::value* value, std::size_t window) {
  if (value == nullptr || !value->is_array()) return {};
  std::span<const json::value> items(value->get_array().data(), value->get_array().size());
  // Example: 150 elements with a window of 100 give elements 50 to 149; 40 elements give all 40.
  return items.size() > window ? items.last(window) : items;
}

// Trimmed, or the default when nothing is left.
std::string trimmed_or(std::string_view text, std::string_view def) {
  std::string result = trimmed(text);
  return result.empty() ? std::string(def) : result;
}

// Trimmed and cut; a cut that ends in blanks is trimmed again, so the result
// reads back as itself.
std::string trimmed_cut(std::string_view text, std::size_t limit) {
  // The inner trim makes the limit count only kept text; the outer trim removes blanks the cut
  // leaves at the end, so "a  b" cut to 2 gives "a", not "a ".
  return trimmed(cp_cut(trimmed(text), limit));
}

std::string chat_role(const json::object& in) {
  // Any role other than user or assistant becomes empty text, which callers treat as a reason to
  // drop the message.
  return core::one_of(member(in, "role"), {"user", "assistant"}, "");
}

double temperature_of(const json::object& in) {
  const json::value* stored = member(in, "temperature");
  std::optional<double> temperature = stored != nullptr ? core::as_number(*stored) : std::nullopt;
  // An absent or non-numeric temperature gives 0.3, NaN gives the top of the range, and the rest
  // is clamped to 0..2: for example, 3.5 gives 2.0 and -1 gives 0.0.
  if (!temperature) return 0.3;
  if (std::isnan(*temperature)) return 2.0;
  // Also folds -0.0 into 0.0.
  if (*temperature <= 0.0) return 0.0;
  return std::min(*temperature, 2.0);
}

json::array history_attachments(const json::object& in) {
  json::array out;
  const json::value* stored = member(in, "attachments");
  if (stored == nullptr || !stored->is_array()) return out;
  const json::array& items = stored->get_array();
  // The first three are taken before the non-objects among them are dropped.
  std::size_t taken = std::min(items.size(), kAttachmentsKept);
  for (std::size_t i = 0; i < taken; ++i) {
    // Example: [obj, 5, obj, obj] keeps two attachments, since the fourth lies beyond the three
    // looked at.
    if (!items[i].is_object()) continue;
    const json::object& item = items[i].get_object();
    out.emplace_back(json::object{
        {"name", cp_cut(text_or_default(item, "name", ""), kAttachmentNameLimit)},
        {"type", cp_cut(text_or_default(item, "type", ""), kAttachmentTypeLimit)},
    });
  }
  return out;
}

json::array memory_messages(const json::object& in) {
  json::array out;
  for (const json::value& item : last_elements(member(in, "messages"), kMemoryMessageWindow)) {
    if (!item.is_object()) continue;
    const json::object& message = item.get_object();
    std::string role = chat_role(message);
    if (role.empty()) continue;
    // redact is given the length limit; a message it leaves empty is dropped, like one without
    // text.
    std::string text = redact(text_or_default(message, "text", ""), kMemoryMessageLimit);
    if (text.empty()) continue;
    json::object kept;
    kept["role"] = role;
    kept["text"] = text;
    kept["created_at"] = text_or_default(message, "created_at", "");
    out.emplace_back(std::move(kept));
  }
  return out;
}

std::optional<std::string> password_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf can return -1 when the size is not fixed, and a fixed buffer of 16384 bytes is used
  // then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // On a failed lookup or a missing entry the result is nullopt, and default_codex_root then uses
  // an empty home.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

const ProviderDefaults* find_provider_defaults(std::string_view provider) {
  // The match is exact, so the name must already be in the form normalize_ai_config passes:
  // lower-cased and untrimmed.
  auto it = std::find_if(PROVIDER_DEFAULTS.begin(), PROVIDER_DEFAULTS.end(),
                         [&](const ProviderDefaults& row) { return row.provider == provider; });
  return it != PROVIDER_DEFAULTS.end() ? &*it : nullptr;
}

json::object normalize_ai_config(const json::value& value, BlankModelSetting blank) {
  const json::object& in = core::object_view(value);
  // Lower-cased but not trimmed: " openai" is not a provider we know.
  const ProviderDefaults* provider =
      find_provider_defaults(core::unicode_lower(text_or_default(in, "provider", "openai")));
  // An unknown provider falls back to the first table row, and that row's base_url and model then
  // serve as the defaults.
  if (provider == nullptr) provider = &PROVIDER_DEFAULTS.front();

  json::object out;
  out["provider"] = provider->provider;
  // With BlankModelSetting::empty, only an absent key takes the default and a blank value trims to
  // empty; otherwise both absent and blank keys take the default. Example: model "  " gives "" in
  // the first mode and the row's model in the second.
  auto setting = [&](std::string_view key, std::string_view def) {
    if (blank == BlankModelSetting::empty) return trimmed(text_or_default(in, key, def));
    return trimmed_or(text_or_default(in, key, ""), def);
  };
  out["base_url"] = setting("base_url", provider->base_url);
  out["model"] = setting("model", provider->model);
  out["temperature"] = temperature_of(in);
  out["reasoning_effort"] =
      core::one_of(member(in, "reasoning_effort"), {"low", "medium", "high", "default"}, "default");
  // The ciphertext is kept as stored; nothing here decrypts or checks it.
  out["api_key_ciphertext"] = text_or_default(in, "api_key_ciphertext", "");
  return out;
}

json::object public_ai_config(const json::value& ai_config) {
  json::object config = normalize_ai_config(ai_config);
  // normalize_ai_config always stores api_key_ciphertext as text, so the page learns only whether
  // it is non-empty.
  return json::object{
      {"provider", config.at("provider")},
      {"base_url", config.at("base_url")},
      {"model", config.at("model")},
      {"temperature", config.at("temperature")},
      {"api_key_configured", !config.at("api_key_ciphertext").get_string().empty()}};
}

json::array normalize_copilot_history(const json::value& value) {
  json::array out;
  // The window is cut before anything is dropped, so fewer than 100 can remain.
  for (const json::value& item : last_elements(&value, kHistoryWindow)) {
    if (!item.is_object()) continue;
    const json::object& in = item.get_object();
    std::string role = chat_role(in);
    if (role.empty()) continue;
    std::string text = trimmed_cut(text_or_default(in, "text", ""), kHistoryTextLimit);
    if (text.empty()) continue;

    json::object message;
    // The fallback id numbers the messages kept so far, not input positions, so a dropped entry
    // before it leaves no gap.
    message["id"] = text_or_default(in, "id", "history-" + std::to_string(out.size()));
    message["role"] = role;
    message["text"] = text;
    message["createdAt"] = text_or_default(in, "createdAt", "");
    message["context"] = cp_cut(text_or_default(in, "context", ""), kHistoryContextLimit);
    message["hidden"] = core::truthy_member(in, "hidden");
    message["attachments"] = history_attachments(in);
    out.emplace_back(std::move(message));
  }
  return out;
}

json::array normalize_agent_memories(const json::value& value) {
  json::array out;
  for (const json::value& item : last_elements(&value, kMemoryWindow)) {
    if (!item.is_object()) continue;
    const json::object& in = item.get_object();
    std::string provider = text_or_default(in, "provider", "");
    std::string title = trimmed_cut(text_or_default(in, "title", ""), kMemoryTitleLimit);
    json::array messages = memory_messages(in);
    // A memory needs a provider, a title that is not empty after trimming and at least one kept
    // message, or it is dropped.
    if (provider.empty() || title.empty() || messages.empty()) continue;

    json::object memory;
    memory["id"] = core::text_or_make(in, "id", core::new_uuid);
    memory["provider"] = provider;
    memory["title"] = title;
    memory["workspace"] = cp_cut(text_or_default(in, "workspace", ""), kMemoryWorkspaceLimit);
    memory["source_path"] = cp_cut(text_or_default(in, "source_path", ""), kMemorySourcePathLimit);
    memory["started_at"] = text_or_default(in, "started_at", "");
    memory["updated_at"] = text_or_default(in, "updated_at", "");
    memory["imported_at"] = text_or_default(in, "imported_at", "");
    memory["messages"] = std::move(messages);
    out.emplace_back(std::move(memory));
  }
  return out;
}

json::object normalize_agent_memory_settings(const json::value& value) {
  const json::object& in = core::object_view(value);

  const json::value* stored_max = member(in, "max_sessions");
  // A value that is not an integer falls back to 30, like an absent one; the result is clamped
  // below either way.
  std::int64_t max_sessions = stored_max != nullptr
                                  ? core::as_integer(*stored_max).value_or(kDefaultMaxSessions)
                                  : kDefaultMaxSessions;

  // Only the first 30 are looked at, so later qualifying ids never get in.
  json::array selected;
  const json::value* stored_ids = member(in, "selected_session_ids");
  if (stored_ids != nullptr && stored_ids->is_array()) {
    const json::array& ids = stored_ids->get_array();
    std::size_t considered = std::min(ids.size(), kSelectedSessionsConsidered);
    for (std::size_t i = 0; i < considered; ++i) {
      std::string id = core::as_text(ids[i]);
      // Example: ["codex:a", "x", "codex:b"] keeps the first and the third.
      if (id.starts_with("codex:")) selected.emplace_back(id);
    }
  }

  json::object out;
  out["codex_root"] = text_or_default(in, "codex_root", default_codex_root());
  out["last_sync"] = text_or_default(in, "last_sync", "");
  // Example: 200 becomes 100 and 1 becomes 5.
  out["max_sessions"] = std::clamp<std::int64_t>(max_sessions, 5, 100);
  out["selected_session_ids"] = std::move(selected);
  return out;
}

std::string default_codex_root() {
  // The Codex CLI keeps its folder where CODEX_HOME says, when that is set.
  if (const char* env = std::getenv("CODEX_HOME"); env != nullptr && *env != '\0') return env;
  std::filesystem::path home;
  // HOME is preferred to the password database, and an empty HOME counts as unset.
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else if (std::optional<std::string> entry = password_home()) {
    home = *entry;
  }
  // When no home is found, the result is the relative path .codex.
  return (home / ".codex").string();
}

}  // namespace quillmoor::notebook
