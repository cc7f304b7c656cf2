// The assistant's conversations beside the notebook: one file per conversation
// holding the page's own record of each message (its action cards and their
// states, error notes, "stopped", small picture previews, earlier versions), and
// an index of them with the current one. The notebook's `copilot_history` keeps
// the plain history of the current conversation; this store keeps the rest. Every
// file is written whole and atomically. No lock of its own: the chat service uses
// it under its conversations lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::assistant {

// A picture preview larger than this is dropped from a stored message (its name
// and type stay).
inline constexpr std::size_t MAX_PREVIEW_CHARS = 256 * 1024;
// The largest conversation file; a larger one is refused.
inline constexpr std::size_t MAX_CONVERSATION_BYTES = 16 * 1024 * 1024;
inline constexpr std::size_t MAX_TITLE_CHARS = 80;
inline constexpr const char* NEW_CONVERSATION_TITLE = "新对话";

class ConversationStore {
 public:
  explicit ConversationStore(std::filesystem::path folder);

  // Whether a current conversation exists (the store was ever used).
  bool started() const { return !current_.empty(); }
  // Makes the first conversation from the notebook's plain history, once.
  void start_from(const json::array& plain_history, std::string_view now);

  const std::string& current() const { return current_; }
  // The index entries, newest first; with a query, only titles that contain it
  // (letter case ignored).
  json::array list(std::string_view query) const;
  // The whole conversation; UserError when there is none by that id.
  json::object get(std::string_view id) const;
  // A new empty conversation, which becomes the current one.
  json::object create(std::string_view now);
  // Makes `id` current and answers it.
  json::object open(std::string_view id);
  void rename(std::string_view id, std::string_view title);
  // Deletes `id`; when it was current, the newest other becomes current, or a new
  // empty one. Answers the current conversation afterwards.
  json::object remove(std::string_view id, std::string_view now);
  // Stores the page's messages of `id` (and a title, when given); a title still
  // "新对话" is taken from the first question. Answers {updated_at, title}.
  json::object save(std::string_view id, const json::array& messages,
                    std::optional<std::string> title, std::string_view now);

 private:
  std::filesystem::path file_of(std::string_view id) const;
  const json::object* entry(std::string_view id) const;
  json::object* entry(std::string_view id);
  void write_index() const;
  void write_conversation(const json::object& conversation) const;

  std::filesystem::path folder_;
  std::string current_;
  // Index entries {id, title, created_at, updated_at, message_count}.
  json::array items_;
};

// The plain history the notebook keeps for `messages` (the page's records): no
// unfinished answer, no empty text, no picture content.
json::array plain_history(const json::array& messages);
// The conversation as Markdown: its title, then each visible message under its
// speaker and time.
std::string conversation_markdown(const json::object& conversation);

}  // namespace quillmoor::assistant
