/*
 * Reads version.json into release metadata, falling back field by field; a missing, unparsable or
 * non-object file yields an empty object and so every default.
 */
#include "platform/release_metadata.h"

#include "core/files.h"
#include "core/json_rules.h"

namespace quillmoor::platform {

ReleaseMetadata load_release_metadata(const std::filesystem::path& version_file) {
  json::object fields;
  if (auto bytes = core::try_read_file(version_file)) {
    if (auto parsed = core::parse_json(*bytes); parsed && parsed->is_object()) {
      fields = parsed->get_object();
    }
  }
  return ReleaseMetadata{
      .name = core::text_or_default(fields, "name", "Quillmoor记事本"),
      .version = core::text_or_default(fields, "version", "1.0.0"),
      .release_date = core::text_or_default(fields, "release_date", "2026-07-31"),
      .channel = core::text_or_default(fields, "channel", "stable"),
  };
}

}  // namespace quillmoor::platform
