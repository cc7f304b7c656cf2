// The model settings live twice: in the agent configuration file and in the
// notebook's model settings, which the provider client reads (with the sealed
// key, which only the notebook keeps). These rules keep the two in step.
#pragma once

#include <filesystem>

#include "core/json.h"

namespace quillmoor::agent {

// The notebook's model settings with the model section of `agent_config`
// copied in; the sealed key stays.
json::object ai_config_with_agent_model(const json::value& stored_ai,
                                        const json::object& agent_config);

// `agent_config` with the provider, address, model and temperature of `ai`;
// the file keeps its own reasoning effort.
json::object agent_config_with_ai(json::object agent_config, const json::object& ai);

// `agent_config` with each section of `payload` ("model", "agent", "context")
// merged in member by member.
json::object merged_agent_config(json::object agent_config, const json::object& payload);

// A non-blank "api_key" in `payload` is sealed and replaces the stored one;
// otherwise a truthy "clear_api_key" removes it.
void apply_api_key_change(json::object& ai, const json::object& payload);

// The notebook's model settings after the page's change: provider (case
// folded), address, model, temperature and the key. Raises UserError for a
// provider the program does not know.
json::object updated_ai_config(const json::value& stored_ai, const json::object& payload);

// The configuration as the page sees it: the four sections, whether a key is
// stored and where the file is.
json::object agent_config_view(const json::object& agent_config, const json::value& stored_ai,
                               const std::filesystem::path& config_path);

// What keeps the assistant from answering with these settings (the page's
// view of the model settings): no model, no address, no key where one is needed.
json::array agent_config_issues(const json::object& public_ai);

}  // namespace quillmoor::agent
