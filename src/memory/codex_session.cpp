/*
 * Turns a session log into a memory record by feeding its lines to a SessionReader.
 * parse_codex_session lets the line scanner hand over only lines holding one of two record-type
 * markers. The reader collects session facts and a bounded window of the latest messages, then
 * builds the memory once the whole file is read. codex_session_title reuses the same reader on a
 * log's first lines only to get a title.
 */
#include "memory/codex_session.h"

#include <array>
#include <deque>
#include <fstream>
#include <string>

#include "core/json_rules.h"
#include "core/text.h"
#include "core/time_stamp.h"
#include "notebook/memory_redaction.h"

namespace quillmoor::memory {

namespace {

// Passed to redact as the limit for each message's text.
constexpr std::size_t kMessageLimit = 3000;
constexpr std::size_t kTitleFromMessage = 80;
// The scanner hands over only lines containing one of these. read_line still checks the record's
// type, since the marker text can appear elsewhere in a line.
constexpr std::array<std::string_view, 2> kMarkers = {"\"event_msg\"", "\"session_meta\""};

struct Message {
  std::string role;
  std::string text;
  std::string created_at;
};

std::string text_member(const json::object& record, std::string_view key) {
  const json::value* value = core::member(record, key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

class SessionReader {
 public:
  explicit SessionReader(std::string session_id) : session_id_(std::move(session_id)) {}

  void read_line(std::string_view raw) {
    // Most lines are valid UTF-8; only a line the parser refuses is mended and tried again.
    std::optional<json::value> parsed = core::parse_json(raw);
    if (!parsed && !core::is_valid_utf8(raw)) parsed = core::parse_json(core::utf8_lossy(raw));
    if (!parsed || !parsed->is_object()) return;
    const json::object& record = parsed->get_object();
    const json::value* payload_value = core::member(record, "payload");
    if (payload_value == nullptr || !payload_value->is_object()) return;
    const json::object& payload = payload_value->get_object();

    // The record's timestamp wins over the payload's. The first one seen becomes started_at and
    // the last one becomes latest, taken from any marked record.
    std::string stamp = text_member(record, "timestamp");
    if (stamp.empty()) stamp = text_member(payload, "timestamp");
    if (!stamp.empty()) {
      if (started_at_.empty()) started_at_ = stamp;
      latest_ = stamp;
    }

    const std::string type = text_member(record, "type");
    if (type == "session_meta") {
      if (std::string cwd = text_member(payload, "cwd"); !cwd.empty()) workspace_ = std::move(cwd);
      // An id inside the log replaces the one taken from the file name.
      std::string id = text_member(payload, "session_id");
      if (id.empty()) id = text_member(payload, "id");
      if (!id.empty()) session_id_ = std::move(id);
      return;
    }
    if (type != "event_msg") return;
    const std::string kind = text_member(payload, "type");
    std::string role;
    if (kind == "user_message") {
      role = "user";
    } else if (kind == "agent_message") {
      // Commentary between tool calls is not part of the answer.
      const std::string phase = text_member(payload, "phase");
      // An agent message without a phase counts as part of the answer.
      if (!phase.empty() && phase != "final" && phase != "final_answer") return;
      role = "assistant";
    } else {
      return;
    }
    std::string text = notebook::redact(text_member(payload, "message"), kMessageLimit);
    // Set from the redacted text; when that text is empty, a later question can still fill it.
    if (role == "user" && first_user_text_.empty()) first_user_text_ = text;
    if (text.empty()) return;
    // A message equal to the one just kept, in both role and text, is dropped. At most
    // kMessagesKept remain, with the oldest dropped first.
    if (!ring_.empty() && ring_.back().role == role && ring_.back().text == text) return;
    if (ring_.size() == kMessagesKept) ring_.pop_front();
    ring_.push_back({std::move(role), std::move(text), std::move(stamp)});
  }

  // The session's title when its index names none: its first question, cut.
  std::string title_from_question() const {
    return core::cp_cut(core::single_blanks(first_user_text_), kTitleFromMessage);
  }
  bool has_question() const { return !first_user_text_.empty(); }

  std::optional<json::object> memory(const fs::path& file,
                                     const SessionIndexEntry* index_entry) const {
    // A log that has answers but no non-empty question yields nothing.
    if (ring_.empty() || first_user_text_.empty()) return std::nullopt;
    std::string title = index_entry != nullptr ? core::trimmed(index_entry->title) : "";
    // The trimmed index title is used, else the first question. updated_at likewise prefers the
    // index, else the last timestamp read.
    if (title.empty()) title = title_from_question();
    std::string updated_at = index_entry != nullptr ? index_entry->updated_at : "";
    if (updated_at.empty()) updated_at = latest_;

    json::array messages;
    messages.reserve(ring_.size());
    for (const Message& message : ring_) {
      messages.emplace_back(json::object{
          {"role", message.role}, {"text", message.text}, {"created_at", message.created_at}});
    }
    json::object out;
    out["id"] = codex_memory_id(session_id_);
    out["provider"] = "codex";
    out["title"] = title;
    out["workspace"] = workspace_;
    out["source_path"] = file.string();
    out["started_at"] = started_at_;
    out["updated_at"] = updated_at;
    out["imported_at"] = core::local_time_text("%Y-%m-%d %H:%M:%S");
    out["messages"] = std::move(messages);
    return out;
  }

 private:
  std::string session_id_;
  std::string workspace_;
  std::string started_at_;
  std::string latest_;
  std::string first_user_text_;
  std::deque<Message> ring_;
};

}  // namespace

std::optional<json::object> parse_codex_session(const fs::path& file,
                                                const SessionIndexEntry* index_entry,
                                                const ScanHooks& hooks) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  // The size check runs before any read, so an oversized log costs no scanning.
  if (ec || size > kLargestCodexLog) return std::nullopt;
  SessionReader reader(session_id_from_file_name(file));
  const ScanOutcome outcome = scan_marked_lines(
      file, kMarkers, [&](std::string_view line) { reader.read_line(line); }, hooks);
  // A stopped or unreadable scan yields nothing, just like an empty session. The import tells a
  // stop apart by checking its own token.
  if (outcome != ScanOutcome::kRead) return std::nullopt;
  return reader.memory(file, index_entry);
}

std::string codex_session_title(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  SessionReader reader(session_id_from_file_name(file));
  std::size_t read = 0;
  // Stops at the first non-empty question or once about kTitleScanBytes have been read. The count
  // adds back the line feed that getline removed. Only lines naming user_message are parsed.
  for (std::string line;
       !reader.has_question() && read < kTitleScanBytes && std::getline(in, line);) {
    read += line.size() + 1;
    if (line.find("\"user_message\"") != std::string::npos) reader.read_line(line);
  }
  return reader.title_from_question();
}

}  // namespace quillmoor::memory
