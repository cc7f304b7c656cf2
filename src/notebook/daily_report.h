// The plain-text daily report, built from the document for one day, returned
// to the page and stored nowhere.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::notebook {

// The report for `today` ("YYYY-MM-DD"): todos done that day, work records and
// focus sessions of that day, projects in progress and the next pending todos.
std::string daily_report(const json::object& document, std::string_view today);

}  // namespace quillmoor::notebook
