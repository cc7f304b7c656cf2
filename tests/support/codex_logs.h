// Codex folders for the tests, in the CLI's own log format: one JSON object per
// line with timestamp, type and payload, beside lines the import must ignore.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillmoor::testing::codex {

namespace fs = std::filesystem;

inline std::string line(std::string_view type, json::object payload,
                        std::string_view stamp = "2025-09-18T10:00:00.000Z") {
  return json::serialize(
      json::object{{"timestamp", stamp}, {"type", type}, {"payload", std::move(payload)}});
}

inline std::string meta_line(std::string_view id, std::string_view cwd,
                             std::string_view stamp = "2025-09-18T10:00:00.000Z") {
  return line("session_meta",
              {{"id", id}, {"timestamp", stamp}, {"cwd", cwd}, {"originator", "codex_cli_rs"}},
              stamp);
}

inline std::string user_line(std::string_view text,
                             std::string_view stamp = "2025-09-18T10:01:00.000Z") {
  return line("event_msg", {{"type", "user_message"}, {"message", text}, {"images", json::array()}},
              stamp);
}

// An agent message; `phase` null when not given, as the CLI writes it.
inline std::string agent_line(std::string_view text, std::optional<std::string_view> phase = {},
                              std::string_view stamp = "2025-09-18T10:02:00.000Z") {
  json::value phase_value = phase ? json::value(json::string(*phase)) : json::value(nullptr);
  return line("event_msg", {{"type", "agent_message"}, {"message", text}, {"phase", phase_value}},
              stamp);
}

// What the CLI logs besides the conversation: the import reads none of it.
inline std::vector<std::string> noise() {
  return {line("turn_context", {{"cwd", "/w"}, {"model", "gpt-5"}}),
          line("response_item",
               {{"type", "message"},
                {"role", "user"},
                {"content", json::array{json::object{{"type", "input_text"},
                                                     {"text", "a \"event_msg\" mention"}}}}}),
          line("event_msg", {{"type", "token_count"}, {"info", nullptr}})};
}

// A log file at `file` with `lines`, last modified `age` seconds before a fixed
// moment, so tests order logs without waiting.
inline void write_log(const fs::path& file, const std::vector<std::string>& lines, int age = 0) {
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& text : lines) out << text << '\n';
  }
  const auto moment = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(file, moment - std::chrono::seconds(age));
}

inline std::string uuid(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "0199%04x-aaaa-7bbb-8ccc-%012x", n, n);
  return text;
}

// The CLI's name of a log: rollout-<local time>-<uuid>.jsonl.
inline std::string log_name(int n) {
  return "rollout-2025-09-18T10-11-" + std::to_string(10 + n % 50) + "-" + uuid(n) + ".jsonl";
}

inline void write_index(const fs::path& root, const std::vector<json::object>& entries) {
  fs::create_directories(root);
  std::ofstream out(root / "session_index.jsonl", std::ios::binary);
  for (const json::object& entry : entries) out << json::serialize(entry) << '\n';
}

}  // namespace quillmoor::testing::codex
