// What each of the outside tools does, as plain functions over the notebook
// document: the reads answer their structured content; the writes change the
// document through the notebook's own rules and say in a few words what they did.
// Arguments are checked before anything changes: InvalidArguments for a call the
// agent got wrong, UserError (the notebook's own messages) for one the notebook
// refuses.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/civil_time.h"
#include "core/json.h"

namespace quillmoor::outside_tools {

class InvalidArguments : public std::runtime_error {
 public:
  explicit InvalidArguments(const std::string& message) : std::runtime_error(message) {}
};

// The structured content of a read tool; `now` is the local time.
json::object run_read(std::string_view name, const json::object& document,
                      const json::object& arguments, const core::CivilTime& now);

struct WriteOutcome {
  json::object content;  // the structured content, without the undo token
  std::string summary;   // "已添加任务“写周报”"
};
// Runs a write tool (every tool but undo) on `document`.
WriteOutcome run_write(std::string_view name, json::object& document, const json::object& arguments,
                       const core::CivilTime& now);

// The open tasks, as list_tasks shows them, for the resource of that name.
json::array open_tasks(const json::object& document);

// A reminder as the notebook stores it ("YYYY-MM-DD HH:MM") from "YYYY-MM-DD HH:MM",
// "YYYY-MM-DD" (09:00), or 今天/明天/后天 with an optional "HH:MM" or "H点"; nothing
// for a text it cannot read.
std::optional<std::string> reminder_time(std::string_view given, const core::CivilTime& now);

}  // namespace quillmoor::outside_tools
