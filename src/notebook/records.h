// The notebook's own records (profile, todos, work records, projects and their
// sub-tasks) and their normalisers. These records are open: keys they do not
// define survive, stored keys keep their order, missing fields follow in order.
#pragma once

#include "core/json.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmoor::notebook {

inline constexpr int SCHEMA_VERSION = 2;
inline constexpr std::array<std::string_view, 3> PRIORITIES = {"低", "中", "高"};
inline constexpr std::array<std::string_view, 2> PROJECT_STATUSES = {"进行中", "规划中"};

// Each takes any value (a non-object counts as an empty object), returns a new
// record and leaves its argument unchanged.
json::object normalize_user(const json::value& value);
json::object normalize_todo(const json::value& value, std::int64_t default_order = 0);
json::object normalize_work_record(const json::value& value);
json::object normalize_project_task(const json::value& value, std::int64_t default_order = 0);
json::object normalize_project(const json::value& value);

// c of n sub-tasks done, as a percentage rounded half to even; n must be at least 1.
std::int64_t project_progress(std::size_t done, std::size_t total);

}  // namespace quillmoor::notebook
