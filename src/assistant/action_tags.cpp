/*
 * Turns the assistant's answer into validated actions and the text left to show.
 * extract_agent_actions finds complete action tags, parses each body as JSON and passes it to
 * validate_agent_action. It then strips unfinished tags and stray closing tags from the text.
 * validate_agent_action checks the type against ACTION_TYPES; validate then cleans each field to a
 * length limit and rejects an action that lacks its required fields. A batch goes through batch(),
 * which validates each entry again and drops nested batches and read-only tools. Spaces are found
 * by decoding UTF-8 with ICU, while tag names are matched with core::ascii_match_at.
 */
#include "assistant/action_tags.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include <unicode/utf8.h>

#include "core/ascii.h"
#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::assistant {

namespace {

constexpr std::string_view kOpenTag = "<quillmoor_action>";
constexpr std::string_view kCloseTag = "</quillmoor_action>";
// Counted in decoded code points, not bytes, by complete_tag_at.
constexpr std::size_t kMaxBodyChars = 4000;  // between the braces

bool is_one_of(std::string_view text, const auto& options) {
  return std::find(options.begin(), options.end(), text) != options.end();
}

// --- fields ---------------------------------------------------------------

std::string clean(const json::object& in, std::string_view key, std::size_t limit) {
  return clean_text(core::member(in, key), limit);
}

// The fallback replaces both a missing field and one that cleans to nothing: a category of "  "
// becomes 工作记录.
std::string clean_or(const json::object& in, std::string_view key, std::size_t limit,
                     std::string_view fallback) {
  std::string text = clean(in, key, limit);
  return text.empty() ? std::string(fallback) : text;
}

// Anything other than 低, 中 or 高, including a missing value, becomes 中.
std::string priority(const json::value* value) {
  std::string text = clean_text(value, 4);
  return text == "低" || text == "中" || text == "高" ? text : "中";
}

// Only presence counts here, so a present field that cleans to an empty string still goes into a
// patch.
bool has(const json::object& in, std::string_view key) { return core::member(in, key) != nullptr; }

// A line number: whole numbers, fractions cut toward zero, true as 1 and text
// holding a signed decimal integer. False-like values take the default.
std::optional<std::int64_t> line_number(const json::value* value, std::int64_t fallback) {
  // Arrays and objects are refused outright. Other values go through core::as_integer, whose
  // nullopt also makes the caller refuse the action.
  if (!core::truthy(value)) return fallback;
  if (value->is_array() || value->is_object()) return std::nullopt;
  return core::as_integer(*value);
}

// The fields a patch is built from: the input's own `patch` object when it has one
// (an action that was checked before, as the page hands it back), otherwise the
// input itself (a tag as the model writes it). Checking a checked action again so
// gives the same action back.
const json::object& patch_fields(const json::object& in) {
  const json::value* patch = core::member(in, "patch");
  return patch != nullptr && patch->is_object() ? patch->get_object() : in;
}

// Only fields present in the input go into the patch, and a title is written both as `title` and
// as `text`.
json::object task_patch(const json::object& action) {
  const json::object& in = patch_fields(action);
  json::object patch;
  if (has(in, "title")) {
    // A title that cleans to nothing leaves the task's title as it is.
    std::string title = clean(in, "title", 200);
    if (!title.empty()) {
      patch["title"] = title;
      patch["text"] = title;
    }
  }
  if (has(in, "note")) patch["note"] = clean(in, "note", 1000);
  if (has(in, "priority")) patch["priority"] = priority(core::member(in, "priority"));
  if (has(in, "remind_at")) patch["remind_at"] = clean(in, "remind_at", 40);
  if (has(in, "project_id")) patch["project_id"] = clean(in, "project_id", 80);
  if (has(in, "tags")) patch["tags"] = clean_tags(core::member(in, "tags"));
  if (has(in, "done")) patch["done"] = core::truthy_member(in, "done");
  return patch;
}

// Unlike a task title, a project field that cleans to an empty string is kept, so it clears the
// stored field.
json::object project_patch(const json::object& action) {
  const json::object& in = patch_fields(action);
  json::object patch;
  const std::pair<std::string_view, std::size_t> fields[] = {
      {"name", 120}, {"description", 1000}, {"goal", 500}, {"deadline", 40}, {"status", 20}};
  for (const auto& [key, limit] : fields) {
    if (has(in, key)) patch[key] = clean(in, key, limit);
  }
  return patch;
}

std::optional<json::object> validate(const json::object& in, const std::string& type);

// Only the first MAX_ACTIONS entries are looked at, and entries that fail validation still count
// toward that limit. A batch with nothing left after dropping is refused.
std::optional<json::object> batch(const json::object& in) {
  const json::value* entries = core::member(in, "actions");
  if (entries == nullptr || !entries->is_array()) return std::nullopt;
  json::array retained;
  const json::array& all = entries->get_array();
  for (std::size_t i = 0; i < all.size() && i < MAX_ACTIONS; ++i) {
    auto action = validate_agent_action(all[i]);
    if (!action) continue;
    const std::string_view type = action->at("type").get_string();
    if (type == "batch" || is_one_of(type, READ_ONLY_TOOL_TYPES)) continue;
    retained.push_back(std::move(*action));
  }
  if (retained.empty()) return std::nullopt;
  return json::object{{"type", "batch"}, {"actions", std::move(retained)}};
}

// `out` always starts with the cleaned type. Each branch cleans its fields to their limits and
// refuses the action when a required one is empty.
std::optional<json::object> validate(const json::object& in, const std::string& type) {
  json::object out{{"type", type}};
  auto put = [&](std::string_view key, auto&& value) {
    out[key] = std::forward<decltype(value)>(value);
  };
  if (type == "create_task") {
    std::string title = clean(in, "title", 200);
    if (title.empty()) return std::nullopt;
    put("title", title);
    put("priority", priority(core::member(in, "priority")));
    put("note", clean(in, "note", 1000));
    put("remind_at", clean(in, "remind_at", 40));
    put("project_id", clean(in, "project_id", 80));
    put("tags", clean_tags(core::member(in, "tags")));
  } else if (type == "complete_task" || type == "delete_task") {
    std::string id = clean(in, "task_id", 80);
    if (id.empty()) return std::nullopt;
    put("task_id", id);
    // The title is kept as given and may be empty; the task is found by `task_id` alone.
    put("title", clean(in, "title", 200));
  } else if (type == "create_record") {
    std::string content = clean(in, "content", 8000);
    if (content.empty()) return std::nullopt;
    put("content", content);
    put("category", clean_or(in, "category", 40, "工作记录"));
    put("project_id", clean(in, "project_id", 80));
    put("tags", clean_tags(core::member(in, "tags")));
  } else if (type == "create_project") {
    std::string name = clean(in, "name", 120);
    if (name.empty()) return std::nullopt;
    put("name", name);
    put("description", clean(in, "description", 1000));
    put("goal", clean(in, "goal", 500));
    put("deadline", clean(in, "deadline", 40));
  } else if (type == "add_project_task") {
    std::string project = clean(in, "project_id", 80);
    std::string title = clean(in, "title", 200);
    if (project.empty() || title.empty()) return std::nullopt;
    put("project_id", project);
    put("title", title);
  } else if (type == "update_task") {
    std::string id = clean(in, "task_id", 80);
    json::object patch = task_patch(in);
    if (id.empty() || patch.empty()) return std::nullopt;
    put("task_id", id);
    put("patch", std::move(patch));
  } else if (type == "update_project") {
    std::string id = clean(in, "project_id", 80);
    json::object patch = project_patch(in);
    if (id.empty() || patch.empty()) return std::nullopt;
    put("project_id", id);
    put("patch", std::move(patch));
  } else if (type == "delete_project") {
    std::string id = clean(in, "project_id", 80);
    if (id.empty()) return std::nullopt;
    put("project_id", id);
    put("name", clean(in, "name", 120));
  } else if (type == "batch") {
    return batch(in);
  } else if (type == "list_workspace") {
    put("path", clean_or(in, "path", 500, "."));
  } else if (type == "read_workspace_file") {
    std::string path = clean(in, "path", 500);
    auto start = line_number(core::member(in, "start_line"), 1);
    if (path.empty() || !start) return std::nullopt;
    // The largest start still leaves room for the window above it.
    constexpr std::int64_t kLastStart = std::numeric_limits<std::int64_t>::max() - 400;
    // A start of 0 or below becomes 1, and then the end defaults to 240.
    const std::int64_t first = std::clamp<std::int64_t>(*start, 1, kLastStart);
    auto end = line_number(core::member(in, "end_line"), first + 239);
    if (!end) return std::nullopt;
    put("path", path);
    put("start_line", first);
    // The end is kept at or after the start and at most 400 lines in: with start 10, an end of 3
    // gives 10, and an end of 5000 gives 409.
    put("end_line", std::min(std::max(*end, first), first + 399));
  } else if (type == "search_workspace") {
    std::string query = clean(in, "query", 200);
    if (query.empty()) return std::nullopt;
    put("query", query);
    put("path", clean_or(in, "path", 500, "."));
  } else if (type == "search_web") {
    std::string query = clean(in, "query", 200);
    if (query.empty()) return std::nullopt;
    put("query", query);
  } else if (type == "fetch_url") {
    std::string url = clean(in, "url", 2000);
    if (url.empty()) return std::nullopt;
    put("url", url);
  } else {
    return std::nullopt;
  }
  return out;
}

// --- tags -------------------------------------------------------------------

bool tag_at(std::string_view text, std::size_t at, std::string_view tag) {
  return core::ascii_match_at(text, at, tag);
}

// Tries each '<' from `from` onward, so a tag is found wherever it appears, even inside other
// text.
std::size_t find_tag(std::string_view text, std::size_t from, std::string_view tag) {
  for (std::size_t at = text.find('<', from); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    if (tag_at(text, at, tag)) return at;
  }
  return std::string_view::npos;
}

// The end of the white space that starts at `at`.
std::size_t skip_space(std::string_view text, std::size_t at) {
  // Decodes one code point at a time; an invalid UTF-8 sequence (c < 0) ends the space just as a
  // non-space does.
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  while (at < text.size()) {
    std::size_t next = at;
    UChar32 c;
    U8_NEXT(s, next, text.size(), c);
    if (c < 0 || !core::is_unicode_space(static_cast<char32_t>(c))) break;
    at = next;
  }
  return at;
}

struct CompleteTag {
  std::size_t end = 0;  // just past the closing tag
  std::string_view body;
};

// A complete tag opening at `at`: the shortest body from "{" to a "}" that the
// closing tag follows, with 1 to 4000 characters between the braces.
std::optional<CompleteTag> complete_tag_at(std::string_view text, std::size_t at) {
  // Only white space may come between the opening tag and "{". For `<quillmoor_action> {"a":1}
  // </quillmoor_action>` the body is `{"a":1}`, both braces included. A "}" with nothing before it
  // is never tried, so "{}" cannot close the tag there.
  const std::size_t brace = skip_space(text, at + kOpenTag.size());
  if (brace >= text.size() || text[brace] != '{') return std::nullopt;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = brace + 1;
  // `between` counts code points after the opening brace. The test still runs when it reaches
  // 4000, so up to 4000 characters may sit between the braces.
  for (std::size_t between = 0; i < text.size() && between <= kMaxBodyChars;) {
    if (between >= 1 && text[i] == '}') {
      const std::size_t close = skip_space(text, i + 1);
      if (tag_at(text, close, kCloseTag)) {
        return CompleteTag{close + kCloseTag.size(), text.substr(brace, i + 1 - brace)};
      }
    }
    UChar32 c;
    U8_NEXT(s, i, text.size(), c);
    ++between;
  }
  return std::nullopt;
}

// Matches a prefix of either tag, so even a cut-off opening or closing tag counts.
bool contains_tag_start(std::string_view text) {
  return find_tag(text, 0, "<quillmoor_action") != std::string_view::npos ||
         find_tag(text, 0, "</quillmoor_action") != std::string_view::npos;
}

}  // namespace

// Falsy values give an empty string. Anything else is trimmed and cut to `limit` code points,
// non-strings after conversion with core::as_text.
std::string clean_text(const json::value* value, std::size_t limit) {
  if (!core::truthy(value)) return {};
  if (value->is_string()) return core::cp_cut(core::trimmed(value->get_string()), limit);
  return core::cp_cut(core::trimmed(core::as_text(*value)), limit);
}

// At most the first eight entries are read, each cut to 30 code points; entries that clean to
// nothing are dropped without taking a later entry's place.
json::array clean_tags(const json::value* value) {
  json::array tags;
  if (value == nullptr || !value->is_array()) return tags;
  const json::array& all = value->get_array();
  for (std::size_t i = 0; i < all.size() && i < 8; ++i) {
    std::string tag = clean_text(&all[i], 30);
    if (!tag.empty()) tags.emplace_back(tag);
  }
  return tags;
}

bool is_read_only_tool(const json::value& value) {
  if (!value.is_object()) return false;
  const json::value* type = core::member(value.get_object(), "type");
  return type != nullptr && type->is_string() &&
         is_one_of(std::string_view(type->get_string()), READ_ONLY_TOOL_TYPES);
}

std::optional<json::object> validate_agent_action(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const json::object& in = value.get_object();
  const std::string type = clean(in, "type", 40);
  if (!is_one_of(std::string_view(type), ACTION_TYPES)) return std::nullopt;
  return validate(in, type);
}

// For a batch, any entry dropped or beyond MAX_ACTIONS makes the counts differ, and the whole
// batch is refused. `given` is never null here, because batch() only succeeds when `actions` is an
// array.
std::optional<json::object> validate_approved_action(const json::value& value) {
  std::optional<json::object> action = validate_agent_action(value);
  if (!action || action->at("type") != "batch") return action;
  const json::value* given = core::member(value.get_object(), "actions");
  if (given->get_array().size() != action->at("actions").get_array().size()) return std::nullopt;
  return action;
}

ExtractedActions extract_agent_actions(std::string_view answer) {
  ExtractedActions result;

  // Complete tags, left to right without overlap.
  std::string rest;
  std::size_t copied = 0;
  // A tag with no complete form at `at` is left in the text and the search moves on by one byte. A
  // complete tag is cut from the text even when its body does not parse or validate, or when
  // MAX_ACTIONS actions have already been kept.
  for (std::size_t at = find_tag(answer, 0, kOpenTag); at != std::string_view::npos;) {
    const auto tag = complete_tag_at(answer, at);
    if (!tag) {
      at = find_tag(answer, at + 1, kOpenTag);
      continue;
    }
    rest.append(answer.substr(copied, at - copied));
    copied = tag->end;
    if (result.actions.size() < MAX_ACTIONS) {
      if (auto body = core::parse_json(tag->body)) {
        if (auto action = validate_agent_action(*body))
          result.actions.push_back(std::move(*action));
      }
    }
    at = find_tag(answer, tag->end, kOpenTag);
  }
  rest.append(answer.substr(copied));

  // Then what is left of unfinished or unreadable tags, then stray closing tags.
  std::string without_fragments;
  copied = 0;
  // Each remaining opening tag is removed together with everything up to and including the next
  // closing tag, or up to the end of the text when none follows.
  for (std::size_t at = find_tag(rest, 0, kOpenTag); at != std::string_view::npos;) {
    without_fragments.append(rest, copied, at - copied);
    const std::size_t close = find_tag(rest, at + kOpenTag.size(), kCloseTag);
    copied = close == std::string_view::npos ? rest.size() : close + kCloseTag.size();
    at = find_tag(rest, copied, kOpenTag);
  }
  without_fragments.append(rest, copied);
  std::string clean_text;
  copied = 0;
  // Closing tags with no opening tag before them are removed on their own, leaving the text around
  // them.
  for (std::size_t at = find_tag(without_fragments, 0, kCloseTag); at != std::string_view::npos;
       at = find_tag(without_fragments, copied, kCloseTag)) {
    clean_text.append(without_fragments, copied, at - copied);
    copied = at + kCloseTag.size();
  }
  clean_text.append(without_fragments, copied);

  result.text = core::trimmed(clean_text);
  // Empty text gets ACTIONS_READY_TEXT when actions were found. Otherwise it gets
  // UNREADABLE_ACTIONS_TEXT when the original answer held any tag prefix, and it stays empty when
  // there was neither.
  if (result.text.empty()) {
    if (!result.actions.empty()) {
      result.text = ACTIONS_READY_TEXT;
    } else if (contains_tag_start(answer)) {
      result.text = UNREADABLE_ACTIONS_TEXT;
    }
  }
  return result;
}

}  // namespace quillmoor::assistant
