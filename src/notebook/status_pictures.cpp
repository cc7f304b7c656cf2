/*
 * Finds, copies and deletes the picture files of work statuses. status_picture_path takes the
 * stored path from the document's work_status_images map or, for the two default statuses, the
 * shipped default, and answers it only when its real path lies inside the status folder or a
 * default picture's folder. Copying and deletion touch only the status folder.
 */
#include "notebook/status_pictures.h"

#include <system_error>

#include "core/files.h"
#include "core/json_rules.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "notebook/work_status.h"
#include "platform/path_inside.h"
#include "platform/picture_file.h"

namespace quillmoor::notebook {

namespace {

constexpr const char* kNotAPicture = "请选择 PNG、JPG、GIF、WEBP 或 BMP 图片";
constexpr const char* kPictureTooLarge = "状态图片不能超过 10 MB";

std::optional<fs::path> stored_picture(const json::object& document, std::string_view status) {
  const json::value* images = core::member(document, "work_status_images");
  if (images == nullptr || !images->is_object()) return std::nullopt;
  const json::value* stored = core::member(images->get_object(), status);
  // A missing map, a non-text entry and an empty text all count as no stored picture, which lets
  // the default apply.
  if (stored == nullptr || !stored->is_string() || stored->get_string().empty()) {
    return std::nullopt;
  }
  fs::path path(std::string(stored->get_string()));
  std::error_code ec;
  // A stored copy that no longer exists also falls back to the default; the error code stops
  // exists from throwing.
  if (!fs::exists(path, ec)) return std::nullopt;
  return path;
}

}  // namespace

std::optional<fs::path> status_picture_path(const json::object& document, std::string_view status,
                                            const StatusPictureFolders& folders) {
  std::optional<fs::path> picture = stored_picture(document, status);
  if (!picture && status == DEFAULT_STATUS_WORKING) {
    picture = folders.default_working_image;
  } else if (!picture && status == DEFAULT_STATUS_THINKING) {
    picture = folders.default_thinking_image;
  }
  if (!picture) return std::nullopt;
  // The first folder that holds the real path wins; a path outside all three yields nothing, even
  // when the file exists.
  for (const fs::path& folder : {folders.status_dir, folders.default_working_image.parent_path(),
                                 folders.default_thinking_image.parent_path()}) {
    if (auto real = platform::real_path_inside(*picture, folder)) return real;
  }
  return std::nullopt;
}

fs::path copy_status_picture(const fs::path& status_dir, const fs::path& source) {
  switch (platform::check_picture_file(source)) {
    case platform::PictureCheck::too_large:
      throw UserError(kPictureTooLarge);
    case platform::PictureCheck::not_a_picture:
      throw UserError(kNotAPicture);
    case platform::PictureCheck::picture:
      break;
  }
  fs::create_directories(status_dir);
  // The second-resolution stamp lets same-named pictures chosen at different seconds sit side by
  // side.
  const fs::path copy =
      status_dir / (core::backup_stamp_second() + "_" + source.filename().string());
  core::copy_file_keep_mtime(source, copy);
  return copy;
}

void delete_status_picture(const fs::path& status_dir, const std::string& stored) {
  // Only a path that resolves inside the status folder is removed, and removal errors, a missing
  // file included, are ignored.
  if (auto real = platform::real_path_inside(fs::path(stored), status_dir)) {
    std::error_code ec;
    fs::remove(*real, ec);
  }
}

}  // namespace quillmoor::notebook
