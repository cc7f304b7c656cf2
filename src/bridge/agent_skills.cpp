// The prompt skill calls. The files are copied, listed and deleted without the
// lock; reading enabled_skills, changing it and saving it is one step under
// the lock, so two skill calls at once never lose each other's change.
#include "agent/agent_skills.h"

#include <algorithm>

#include "bridge/desktop_api.h"
#include "bridge/envelope.h"
#include "core/json_rules.h"
#include "core/messages.h"
#include "core/user_error.h"
#include "platform/paths.h"

namespace quillmoor::bridge {

namespace {

// Refusal text used when set_agent_skill_enabled is given an id that is not among the installed
// skills.
constexpr const char* kNoSuchSkill = messages::NO_SUCH_SKILL;

// Keeps only the string entries, in order, and drops every other value, so ["a", 3, "b"] gives
// {"a", "b"}; an empty list gives an empty vector.
std::vector<std::string> as_ids(const json::array& list) {
  std::vector<std::string> ids;
  for (const json::value& id : list) {
    if (id.is_string()) ids.emplace_back(id.get_string());
  }
  return ids;
}

}  // namespace

// Returns a copy of the configured enabled_skills array, taken under the lock.
json::array DesktopApi::_enabled_skills() {
  std::lock_guard guard(_lock);
  return _agent_config.at("agent").as_object().at("enabled_skills").as_array();
}

// Reads the current list, lets change build the new one and passes it on inside an object that
// names only agent.enabled_skills, all while holding the lock.
void DesktopApi::_change_enabled_skills(const std::function<json::array(json::array)>& change) {
  std::lock_guard guard(_lock);
  update_agent_config(
      json::object{{"agent", json::object{{"enabled_skills", change(_enabled_skills())}}}});
}

json::object DesktopApi::get_agent_skill_state() {
  // Only the ids and the workspace root are copied under the lock; the skill folder and the
  // workspace are scanned after it is released.
  auto [enabled, root] = with_lock([&] {
    const json::object& agent = _agent_config.at("agent").as_object();
    return std::pair{as_ids(agent.at("enabled_skills").as_array()),
                     core::as_text(agent.at("workspace_root"))};
  });
  return Envelope::ok(
      {{"items", agent::list_installed_skills(_locations.agent_skills_dir, enabled)},
       {"workspace_instructions", agent::discover_workspace_instructions(root)}});
}

json::object DesktopApi::install_agent_skill() {
  // Without a window no dialog can be shown, so the call is refused before asking.
  if (!window()) return Envelope::refused(WINDOW_NOT_READY);
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kFolder;
  request.directory = platform::home_dir().string();
  const DialogAnswer answer = ask_file_dialog(window(), request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow) {
    return Envelope::refused(WINDOW_NOT_READY);
  }
  // A cancelled dialog changes nothing and answers the current state.
  if (!answer.chosen()) return get_agent_skill_state();
  try {
    const json::object installed =
        agent::install_prompt_skill(answer.first(), _locations.agent_skills_dir);
    const std::string id = core::as_text(installed.at("id"));
    // The skill's files are copied before its id is added to the enabled list through
    // enabled_after_install.
    _change_enabled_skills(
        [&](json::array enabled) { return agent::enabled_after_install(enabled, id); });
  } catch (const std::exception& failure) {
    // A failure while copying or saving becomes a refusal with the page's message, rather than
    // failing the call.
    return Envelope::refused(page_message(failure, "install_agent_skill"));
  }
  return get_agent_skill_state();
}

json::object DesktopApi::set_agent_skill_enabled(const json::value& payload_value) {
  const json::object& payload = core::object_view(payload_value);
  const std::string id = core::text_or_default(payload, "skill_id", "");
  const json::value* enabled_value = core::member(payload, "enabled");
  // A missing enabled member counts as false, so the call then disables the skill.
  const bool enable = enabled_value != nullptr && core::truthy(*enabled_value);
  // No ids are passed as enabled, because only the installed ids are compared here.
  const json::array installed = agent::list_installed_skills(_locations.agent_skills_dir, {});
  const bool known = std::any_of(installed.begin(), installed.end(), [&](const json::value& item) {
    return item.as_object().at("id") == json::value(id);
  });
  if (!known) return Envelope::refused(kNoSuchSkill);
  // Saving the configuration may fail the call.
  _change_enabled_skills([&](json::array enabled) {
    // Every copy of the id is removed before it is appended again, so enabling keeps a single
    // entry at the end: ["a","b","a"] with "a" enabled gives ["b","a"], and with "a" disabled
    // gives ["b"].
    enabled.erase(std::remove(enabled.begin(), enabled.end(), json::value(id)), enabled.end());
    if (enable) enabled.emplace_back(id);
    return enabled;
  });
  return get_agent_skill_state();
}

json::object DesktopApi::remove_agent_skill(const json::value& skill_id) {
  const std::string id = core::as_text(skill_id);
  try {
    // The files are removed first; if that throws, the enabled list is left as it was and the call
    // is refused.
    agent::remove_prompt_skill(_locations.agent_skills_dir, id);
    _change_enabled_skills([&](json::array enabled) {
      enabled.erase(std::remove(enabled.begin(), enabled.end(), json::value(id)), enabled.end());
      return enabled;
    });
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "remove_agent_skill"));
  }
  return get_agent_skill_state();
}

}  // namespace quillmoor::bridge
