// The work status and its pictures, the settings the page stores, and finished
// focus sessions: rules over the document. Pictures themselves (dialogs, copies,
// deletion) are the caller's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::notebook {

// The two statuses every notebook starts with; they cannot be removed.
inline constexpr const char* DEFAULT_STATUS_WORKING = "热血打工中";
inline constexpr const char* DEFAULT_STATUS_THINKING = "陷入牛思";

bool is_default_status(std::string_view status);

// The stored options cleaned: texts and numbers only, trimmed, no blanks or
// repeats; the two defaults when nothing is left.
json::array normalize_status_options(const json::value* stored);
// Cleans the options and makes the current status one of them.
void fix_status_options(json::object& document);

// A status name as given by the page: trimmed, refused when blank.
std::string status_name(const json::value& name);

void set_work_status(json::object& document, const json::value& status);
// Adds the status (once), points it at `picture` and makes it current.
void add_work_status(json::object& document, const std::string& name, const std::string& picture);
// Removes the status and its picture entry; answers the stored picture path, if any,
// which the caller may delete once the change is saved.
std::optional<std::string> remove_work_status(json::object& document, const json::value& status);

// Stores always_on_top, offwork_time and theme as given; the page owns their meaning.
void apply_settings(json::object& document, const json::object& patch);

// A finished focus session of at least one minute, started and ended `now`.
void complete_focus_session(json::object& document, const json::value& minutes,
                            const json::value& task, const std::string& now);

}  // namespace quillmoor::notebook
