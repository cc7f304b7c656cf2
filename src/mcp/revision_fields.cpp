/*
 * Reshapes answers written in the newest protocol revision for a client that negotiated an older
 * one. Each function takes its object by value, edits that copy and returns it, so the caller's
 * object is left unchanged. All revision checks go through one text comparison, and each rule
 * names the revision that brought the field.
 */
#include "mcp/revision_fields.h"

#include <optional>
#include <utility>

#include "core/json_rules.h"
#include "mcp/json_rpc.h"

namespace quillmoor::mcp {

namespace {

// This is plain text ordering, so it orders revisions in time only while they all share one
// fixed-width form.
bool before(std::string_view revision, std::string_view introduced) {
  return revision < introduced;
}

// Resource links came with 2025-06-18, audio with 2025-03-26.
bool content_known(const json::value& block, std::string_view revision) {
  // Non-object blocks pass through; only the two kinds tested below are ever dropped.
  if (!block.is_object()) return true;
  const json::object& fields = block.get_object();
  if (core::member_is_text(fields, "type", "resource_link")) {
    return !before(revision, REVISION_2025_06_18);
  }
  if (core::member_is_text(fields, "type", "audio")) return !before(revision, REVISION_2025_03_26);
  return true;
}

// True when some text block's text parses as JSON equal to `structured`, so the fallback text is
// not added twice. Blocks that are not text, or whose text does not parse, are passed over.
bool holds_as_text(const json::array& content, const json::value& structured) {
  for (const json::value& block : content) {
    if (!block.is_object() || !core::member_is_text(block.get_object(), "type", "text")) continue;
    const json::value* text = core::member(block.get_object(), "text");
    if (text == nullptr || !text->is_string()) continue;
    std::optional<json::value> parsed = core::parse_json(text->get_string());
    if (parsed && core::json_equal(*parsed, structured)) return true;
  }
  return false;
}

}  // namespace

json::object tool_for(json::object tool, std::string_view revision) {
  if (before(revision, REVISION_2025_06_18)) {
    if (const json::value* given = core::member(tool, "title")) {
      json::value title = *given;
      tool.erase("title");
      // operator[] creates a missing member as null, which then becomes an empty object.
      // Annotations of any other kind keep their value, and the title is lost. A title already
      // among the annotations wins over the top-level one.
      json::value& annotations = tool["annotations"];
      if (annotations.is_null()) annotations = json::object();
      if (annotations.is_object() && !annotations.get_object().contains("title")) {
        annotations.get_object()["title"] = std::move(title);
      }
    }
    tool.erase("outputSchema");
  }
  // This runs after the title was moved, so a client older than both revisions gets no title at
  // all.
  if (before(revision, REVISION_2025_03_26)) tool.erase("annotations");
  return tool;
}

json::object call_result_for(json::object result, std::string_view revision) {
  json::array content;
  for (const json::value& block : core::array_view(core::member(result, "content"))) {
    if (content_known(block, revision)) content.push_back(block);
  }
  if (before(revision, REVISION_2025_06_18)) {
    if (const json::value* structured = core::member(result, "structuredContent")) {
      if (!holds_as_text(content, *structured)) {
        content.push_back(
            json::object{{"type", "text"}, {"text", core::to_json_compact(*structured)}});
      }
      result.erase("structuredContent");
    }
  }
  result["content"] = std::move(content);
  return result;
}

json::object resource_for(json::object resource, std::string_view revision) {
  if (before(revision, REVISION_2025_06_18)) resource.erase("title");
  return resource;
}

}  // namespace quillmoor::mcp
