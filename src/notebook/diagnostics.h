// The diagnostics package for support: counts and settings without any notebook
// content, and the recent event log with the home folder, keys and e-mail
// addresses taken out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/paths.h"
#include "platform/release_metadata.h"

namespace quillmoor::notebook {

// The four sections app, runtime, data and agent, from the document and the agent
// configuration (its profile/model/agent/context sections). Holds no notebook text,
// key, e-mail address or path.
json::object build_diagnostic_payload(const json::object& document,
                                      const json::object& agent_config,
                                      const platform::Locations& locations,
                                      const platform::ReleaseMetadata& release);

// Home folder → "%USERPROFILE%", values after key words → "<redacted>", secret
// keys → "<redacted-key>", e-mail addresses → "<redacted-email>".
std::string sanitize_diagnostic_text(std::string_view text);

// The last 240 lines of the log, at most 64,000 characters, invalid bytes replaced;
// "暂无日志" when there is no log and "日志读取失败：{kind}" when it cannot be read.
std::string recent_log_text(const std::filesystem::path& log_file);

// The chosen save path with its extension made ".zip" (any case of it stays).
std::filesystem::path zip_file_name(const std::filesystem::path& chosen);

}  // namespace quillmoor::notebook
