/*
 * Keeps a folder of conversation files, one JSON file per id, beside an index.json that lists each
 * conversation's title, times and visible message count and names the current one. The constructor
 * loads only the index. Each conversation file is read on demand by get and rewritten whole
 * through write_conversation. Every change writes the conversation file first and the index
 * second, and the in-memory items_ and current_ must match the index on disk. create and open put
 * the old state back if the index write fails. Every public lookup goes through entry, which
 * refuses ids that are not UUID-shaped before any path is built.
 */
#include "assistant/conversation_store.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/ascii.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/text.h"
#include "core/user_error.h"
#include "core/uuid.h"
#include "notebook/assistant_records.h"

namespace quillmoor::assistant {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoSuchConversation = "对话不存在";
constexpr const char* kTitleEmpty = "对话标题不能为空";
constexpr const char* kTooLarge = "对话过大，无法保存";
constexpr const char* kNotMessages = "对话消息格式不正确";
constexpr std::size_t kAutoTitleChars = 20;

// Conversation ids are ours (UUID text), so one named by the page never leaves the folder.
bool valid_id(std::string_view id) {
  // Only 36 characters of digits, lowercase hex letters and hyphens pass, so an id cannot hold a
  // slash or dot and file_of stays inside folder_.
  return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
         });
}

// The title as one trimmed line of at most MAX_TITLE_CHARS characters.
std::string clean_title(std::string_view title) {
  std::string line(title);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  // Line breaks become spaces before trimming, so "a\nb" becomes "a b" rather than two lines, and
  // the result is cut to 80 code points.
  return core::cp_cut(core::trim_unicode(line), MAX_TITLE_CHARS);
}

// The first question, shortened, or nothing before there is one.
std::optional<std::string> title_from(const json::array& messages) {
  for (const json::value& message : messages) {
    const json::object* fields = message.if_object();
    // Reads the page's "text" field, not "content"; hidden user messages and blank ones are passed
    // over.
    if (fields == nullptr || core::text_or_default(*fields, "role", "") != "user") continue;
    if (core::truthy_member(*fields, "hidden")) continue;
    std::string title = clean_title(core::text_or_default(*fields, "text", ""));
    if (title.empty()) continue;
    // The title is cut twice, first to 80 and then to 20 code points, so an automatic title is
    // never longer than 20.
    return core::cp_cut(title, kAutoTitleChars);
  }
  return std::nullopt;
}

// The page's messages as stored: objects only, picture previews past the limit dropped.
json::array stored_messages(const json::array& messages) {
  json::array out;
  for (const json::value& message : messages) {
    // A single non-object message refuses the whole save, and nothing is written.
    if (!message.is_object()) throw UserError(kNotMessages);
    json::object kept = message.get_object();
    if (json::value* attachments = kept.if_contains("attachments");
        attachments != nullptr && attachments->is_array()) {
      for (json::value& attachment : attachments->get_array()) {
        json::object* fields = attachment.if_object();
        json::value* preview = fields ? fields->if_contains("data_url") : nullptr;
        if (preview == nullptr) continue;
        // The size is measured in bytes, so the 256 KiB limit applies to the encoded preview. Only
        // a data URL of an image type is kept; other attachment fields stay.
        const bool picture = preview->is_string() &&
                             preview->get_string().size() <= MAX_PREVIEW_CHARS &&
                             preview->get_string().starts_with("data:image/");
        if (!picture) fields->erase("data_url");
      }
    }
    out.push_back(std::move(kept));
  }
  return out;
}

std::size_t message_count(const json::array& messages) {
  return static_cast<std::size_t>(
      std::count_if(messages.begin(), messages.end(), [](const json::value& m) {
        // Hidden messages are stored but not counted, so message_count can be smaller than the
        // stored array.
        return m.is_object() && !core::truthy_member(m.get_object(), "hidden");
      }));
}

std::string newest_first_key(const json::value& item) {
  // Times are compared as text, so the order is by time only when every updated_at is written in a
  // form that sorts as text.
  return core::text_or_default(item.as_object(), "updated_at", "");
}

}  // namespace

ConversationStore::ConversationStore(fs::path folder) : folder_(std::move(folder)) {
  std::optional<std::string> text = core::try_read_file(folder_ / "index.json");
  // With no index file the store starts empty and started() is false, which lets start_from build
  // the first conversation.
  if (!text) return;
  std::optional<json::value> parsed = core::parse_json(*text);
  const json::object* index = parsed ? parsed->if_object() : nullptr;
  if (index == nullptr) {
    core::log_event("Conversation index could not be read; starting from the notebook's history");
    return;
  }
  if (const json::value* items = core::member(*index, "items"); items && items->is_array()) {
    for (const json::value& item : items->get_array()) {
      const json::object* fields = item.if_object();
      // Entries without a valid id are dropped on load, so every later lookup by id can rely on
      // them.
      if (fields == nullptr || !valid_id(core::text_or_default(*fields, "id", ""))) continue;
      items_.push_back(item);
    }
  }
  const std::string current = core::text_or_default(*index, "current", "");
  // A current id is kept only when it names a loaded entry; otherwise the store counts as not
  // started.
  if (entry(current) != nullptr) current_ = current;
}

fs::path ConversationStore::file_of(std::string_view id) const {
  return folder_ / (std::string(id) + ".json");
}

const json::object* ConversationStore::entry(std::string_view id) const {
  if (!valid_id(id)) return nullptr;
  for (const json::value& item : items_) {
    if (core::text_or_default(item.as_object(), "id", "") == id) return &item.as_object();
  }
  return nullptr;
}

json::object* ConversationStore::entry(std::string_view id) {
  // Reuses the const search. The const_cast is sound because items_ itself is not const in this
  // overload.
  return const_cast<json::object*>(std::as_const(*this).entry(id));
}

void ConversationStore::write_index() const {
  core::write_file_atomic(folder_ / "index.json", core::to_json_compact(json::object{
                                                      {"current", current_}, {"items", items_}}));
}

void ConversationStore::write_conversation(const json::object& conversation) const {
  const std::string text = core::to_json_compact(conversation);
  // The check runs before writing, so an oversized conversation leaves the previous file in place.
  if (text.size() > MAX_CONVERSATION_BYTES) throw UserError(kTooLarge);
  core::write_file_atomic(file_of(core::as_text(conversation.at("id"))), text);
}

void ConversationStore::start_from(const json::array& plain_history, std::string_view now) {
  // Runs once. After the first conversation exists, later calls do nothing even if the history
  // changes.
  if (started()) return;
  json::object conversation = create(now);
  if (!plain_history.empty())
    save(core::as_text(conversation.at("id")), plain_history, std::nullopt, now);
}

json::array ConversationStore::list(std::string_view query) const {
  const std::string wanted = core::unicode_lower(core::trim_unicode(query));
  json::array out;
  // Later entries first, so that of two changed in the same second the newer leads.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    const json::value& item = *it;
    if (!wanted.empty() &&
        core::unicode_lower(core::text_or_default(item.as_object(), "title", "")).find(wanted) ==
            std::string::npos) {
      continue;
    }
    out.push_back(item);
  }
  // Descending by updated_at. stable_sort keeps the reversed index order among equal times, so the
  // entry saved last leads them.
  std::stable_sort(out.begin(), out.end(), [](const json::value& a, const json::value& b) {
    return newest_first_key(a) > newest_first_key(b);
  });
  return out;
}

json::object ConversationStore::get(std::string_view id) const {
  if (entry(id) == nullptr) throw UserError(kNoSuchConversation);
  std::optional<std::string> text = core::try_read_file(file_of(id));
  std::optional<json::value> parsed = text ? core::parse_json(*text) : std::nullopt;
  if (parsed && parsed->is_object()) {
    json::object conversation = std::move(parsed->get_object());
    // A file without a messages array still answers with an empty one, so callers can always
    // iterate messages.
    if (!core::member(conversation, "messages") || !conversation.at("messages").is_array()) {
      conversation["messages"] = json::array();
    }
    return conversation;
  }
  // The index names it but its file is gone or damaged: it shows empty, never fails.
  const json::object& item = *entry(id);
  return json::object{{"id", item.at("id")},
                      {"title", item.at("title")},
                      {"created_at", item.at("created_at")},
                      {"updated_at", item.at("updated_at")},
                      {"messages", json::array()}};
}

json::object ConversationStore::create(std::string_view now) {
  const std::string id = core::new_uuid();
  json::object conversation{{"id", id},
                            {"title", NEW_CONVERSATION_TITLE},
                            {"created_at", now},
                            {"updated_at", now},
                            {"messages", json::array()}};
  // The file is written before the index, so a failure here leaves items_, current_ and the index
  // untouched.
  write_conversation(conversation);
  items_.push_back(json::object{{"id", id},
                                {"title", NEW_CONVERSATION_TITLE},
                                {"created_at", now},
                                {"updated_at", now},
                                {"message_count", 0}});
  const std::string before = current_;
  current_ = id;
  try {
    write_index();
  } catch (...) {
    // Rolls back every change made above, including the new file, so a failed create leaves no
    // orphan file and no phantom entry.
    items_.pop_back();
    current_ = before;
    std::error_code ignored;
    fs::remove(file_of(id), ignored);
    throw;
  }
  return conversation;
}

json::object ConversationStore::open(std::string_view id) {
  // get runs first, so an unknown id throws before current_ changes.
  json::object conversation = get(id);
  if (current_ != id) {
    const std::string before = current_;
    current_ = std::string(id);
    try {
      write_index();
    } catch (...) {
      current_ = before;
      throw;
    }
  }
  return conversation;
}

void ConversationStore::rename(std::string_view id, std::string_view title) {
  json::object* item = entry(id);
  if (item == nullptr) throw UserError(kNoSuchConversation);
  const std::string clean = clean_title(title);
  if (clean.empty()) throw UserError(kTitleEmpty);
  // The full record is read so the rewritten file keeps its messages. A missing file is rebuilt
  // from the index with no messages.
  json::object conversation = get(id);
  conversation["title"] = clean;
  write_conversation(conversation);
  (*item)["title"] = clean;
  write_index();
}

json::object ConversationStore::remove(std::string_view id, std::string_view now) {
  if (entry(id) == nullptr) throw UserError(kNoSuchConversation);
  const std::string gone(id);
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [&](const json::value& item) {
                                return core::text_or_default(item.as_object(), "id", "") == gone;
                              }),
               items_.end());
  if (current_ == gone) {
    // The new current is the newest remaining entry by updated_at, found after the removed one has
    // left items_.
    json::array rest = list("");
    if (rest.empty()) {
      current_.clear();
      // create writes the index itself, so the empty-store branch needs no write_index.
      create(now);
    } else {
      current_ = core::text_or_default(rest.front().as_object(), "id", "");
      write_index();
    }
  } else {
    write_index();
  }
  std::error_code ignored;
  // The file is removed only after the index no longer names it, and a failed removal is ignored.
  fs::remove(file_of(gone), ignored);
  return get(current_);
}

json::object ConversationStore::save(std::string_view id, const json::array& messages,
                                     std::optional<std::string> title, std::string_view now) {
  json::object* item = entry(id);
  if (item == nullptr) throw UserError(kNoSuchConversation);
  // The whole file is written anew: what it keeps beside the messages is in the index.
  std::string name = title ? clean_title(*title) : core::as_text(item->at("title"));
  if (name.empty() || name == NEW_CONVERSATION_TITLE) {
    name = title_from(messages).value_or(NEW_CONVERSATION_TITLE);
  }
  json::array kept = stored_messages(messages);
  const std::size_t count = message_count(kept);
  // created_at comes from the index entry, so a damaged or missing file does not lose it.
  write_conversation(json::object{{"id", item->at("id")},
                                  {"title", name},
                                  {"created_at", item->at("created_at")},
                                  {"updated_at", now},
                                  {"messages", std::move(kept)}});
  (*item)["title"] = name;
  (*item)["updated_at"] = now;
  (*item)["message_count"] = count;
  // The index keeps the latest saved last, so it leads among equal times.
  auto at = std::find_if(items_.begin(), items_.end(),
                         [&](const json::value& each) { return &each.as_object() == item; });
  // Moves the saved entry to the end of items_. The list is found by address because item points
  // into items_.
  std::rotate(at, at + 1, items_.end());
  write_index();
  return json::object{{"updated_at", now}, {"title", name}};
}

json::array plain_history(const json::array& messages) {
  json::array finished;
  for (const json::value& message : messages) {
    const json::object* fields = message.if_object();
    // Entries still in the "streaming" phase are dropped here; the rest is shaped by
    // normalize_copilot_history.
    if (fields != nullptr && core::text_or_default(*fields, "phase", "") == "streaming") continue;
    finished.push_back(message);
  }
  return notebook::normalize_copilot_history(finished);
}

std::string conversation_markdown(const json::object& conversation) {
  std::string out =
      "# " + core::text_or_default(conversation, "title", NEW_CONVERSATION_TITLE) + "\n";
  const json::value* messages = core::member(conversation, "messages");
  if (messages == nullptr || !messages->is_array()) return out;
  for (const json::value& message : messages->get_array()) {
    const json::object* fields = message.if_object();
    if (fields == nullptr || core::truthy_member(*fields, "hidden")) continue;
    const std::string text = core::text_or_default(*fields, "text", "");
    // Messages whose text is only blanks get no section, though their attachments are then also
    // left out.
    if (core::trim_unicode(text).empty()) continue;
    const bool mine = core::text_or_default(*fields, "role", "") == "user";
    out += "\n## " + std::string(mine ? "我" : "小Quillmoor");
    const std::string when = core::text_or_default(*fields, "createdAt", "");
    // The time is added only when the message has a non-empty createdAt.
    if (!when.empty()) out += " · " + when;
    out += "\n\n" + text + "\n";
    if (const json::value* attachments = core::member(*fields, "attachments");
        attachments && attachments->is_array()) {
      for (const json::value& attachment : attachments->get_array()) {
        if (const json::object* parts = attachment.if_object()) {
          out += "\n[附件：" + core::text_or_default(*parts, "name", "") + "]\n";
        }
      }
    }
  }
  return out;
}

}  // namespace quillmoor::assistant
