/*
 * Keeps the work-status fields of the notebook document consistent: the option list, the current
 * status and the map from status name to picture path, plus stored page settings and finished
 * focus sessions. Edits work in place on members reached through records and object_member, and
 * status names are matched as exact text.
 */
#include "notebook/work_status.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core/json_rules.h"
#include "core/user_error.h"
#include "notebook/editing.h"

namespace quillmoor::notebook {

namespace {

const json::array& default_status_options() {
  static const json::array options = {DEFAULT_STATUS_WORKING, DEFAULT_STATUS_THINKING};
  return options;
}

json::object& object_member(json::object& document, std::string_view key) {
  json::value& slot = document[key];
  // A member that exists but is not an object is replaced by an empty one, and its old value is
  // discarded.
  if (!slot.is_object()) slot = json::object();
  return slot.get_object();
}

bool contains_text(const json::array& options, std::string_view text) {
  return std::any_of(options.begin(), options.end(), [&](const json::value& option) {
    // Only string options match, so a numeric option never equals a text status.
    return option.is_string() && option.get_string() == text;
  });
}

}  // namespace

bool is_default_status(std::string_view status) {
  return status == DEFAULT_STATUS_WORKING || status == DEFAULT_STATUS_THINKING;
}

json::array normalize_status_options(const json::value* stored) {
  // A value that core::truthy rejects, or one that is not a list, yields the two defaults.
  if (!core::truthy(stored) || !stored->is_array()) return default_status_options();
  json::array options;
  std::unordered_set<std::string> seen;
  for (const auto& entry : stored->get_array()) {
    // Only texts and numbers name a status.
    if (!entry.is_string() && !entry.is_number()) continue;
    std::string name = core::trimmed(core::as_text(entry));
    // Names are compared after trimming, so [" a", "a", "", {}] becomes ["a"]; numbers are stored
    // as their trimmed text.
    if (name.empty() || !seen.insert(name).second) continue;
    options.emplace_back(name);
  }
  return options.empty() ? default_status_options() : options;
}

void fix_status_options(json::object& document) {
  json::array options = normalize_status_options(core::member(document, "work_status_options"));
  const json::value* current = core::member(document, "current_work_status");
  bool known = false;
  for (const auto& option : options) {
    if (current != nullptr && *current == option) known = true;
  }
  // The current status is compared as a JSON value, so it must be exactly one of the cleaned
  // strings. Otherwise the first option, which always exists, becomes current.
  if (!known) document["current_work_status"] = options.front();
  document["work_status_options"] = std::move(options);
}

std::string status_name(const json::value& name) {
  std::string trimmed = core::trimmed(core::as_text(name));
  if (trimmed.empty()) throw UserError("状态名称不能为空");
  return trimmed;
}

void set_work_status(json::object& document, const json::value& status) {
  // The given status is trimmed but must then match an option exactly; the trimmed name is what
  // gets stored.
  std::string name = core::trimmed(core::as_text(status));
  if (!contains_text(records(document, "work_status_options"), name)) {
    throw UserError("状态不存在");
  }
  document["current_work_status"] = name;
}

void add_work_status(json::object& document, const std::string& name, const std::string& picture) {
  json::array& options = records(document, "work_status_options");
  // An existing status is not added again, but its picture entry is always overwritten and it
  // becomes current.
  if (!contains_text(options, name)) options.emplace_back(name);
  object_member(document, "work_status_images")[name] = picture;
  document["current_work_status"] = name;
}

std::optional<std::string> remove_work_status(json::object& document,
                                              const json::value& status_value) {
  std::string status = core::as_text(status_value);
  // The two defaults are refused before anything changes.
  if (is_default_status(status)) throw UserError("默认状态不能删除");

  json::array& options = records(document, "work_status_options");
  auto found = std::find_if(options.begin(), options.end(), [&](const json::value& option) {
    return option.is_string() && option.get_string() == status;
  });
  if (found != options.end()) options.erase(found);

  std::optional<std::string> picture;
  json::object& images = object_member(document, "work_status_images");
  if (auto entry = images.find(status); entry != images.end()) {
    if (entry->value().is_string() && !entry->value().get_string().empty()) {
      picture = std::string(entry->value().get_string());
    }
    // The picture entry goes whatever it held; a path is answered only when it was a non-empty
    // string.
    images.erase(entry);
  }

  // Removing the last custom option brings back the two defaults, so the list is not left empty.
  if (options.empty()) document["work_status_options"] = normalize_status_options(nullptr);
  const json::value* current = core::member(document, "current_work_status");
  if (current != nullptr && current->is_string() && current->get_string() == status) {
    // When the removed status was current, the first remaining option takes its place.
    document["current_work_status"] = records(document, "work_status_options").front();
  }
  return picture;
}

void apply_settings(json::object& document, const json::object& patch) {
  // Only these three keys are copied, each only when the patch has it; anything else in the patch
  // is ignored.
  for (std::string_view key : {"always_on_top", "offwork_time", "theme"}) {
    if (const json::value* value = core::member(patch, key)) document[key] = *value;
  }
}

void complete_focus_session(json::object& document, const json::value& minutes,
                            const json::value& task, const std::string& now) {
  std::optional<std::int64_t> whole = core::as_integer(minutes);
  // Anything core::as_integer rejects is refused; whole values below one, such as 0 or -5, are
  // stored as 1.
  if (!whole) throw UserError("专注时长必须是数字");
  json::object session;
  session["started_at"] = now;
  session["ended_at"] = now;
  session["minutes"] = std::max<std::int64_t>(*whole, 1);
  session["task"] = core::truthy(task) ? core::as_text(task) : std::string("专注工作");
  records(document, "focus_sessions").emplace_back(std::move(session));
}

}  // namespace quillmoor::notebook
