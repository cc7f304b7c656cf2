/*
 * Maps file extensions to media types and turns files into base64 data URLs. The extension table
 * is built once, on first use, from built-in picture types plus /etc/mime.types. image_data_url
 * takes the type from the extension, while picture_data_url caps the size and takes the type from
 * the content through picture_type.
 */
#include "platform/media_types.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "core/ascii.h"
#include "core/base64.h"
#include "core/files.h"
#include "platform/picture_file.h"

namespace quillmoor::platform {

namespace {

using TypeTable = std::unordered_map<std::string, std::string>;

TypeTable load_table() {
  // The picture types the program accepts are known even without a registry.
  TypeTable table = {{"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"png", "image/png"},
                     {"webp", "image/webp"}, {"bmp", "image/bmp"},   {"gif", "image/gif"}};
  std::ifstream in("/etc/mime.types");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    std::string type, ext;
    fields >> type;
    while (fields >> ext) table.emplace(core::ascii_lower(ext), type);
  }
  return table;
}

}  // namespace

std::optional<std::string> media_type_for(const std::filesystem::path& path) {
  static const TypeTable table = load_table();
  std::string ext = path.extension().string();
  // The extension includes its dot, so a bare "." or none is rejected; "photo.PNG" looks up "png".
  if (ext.size() < 2) return std::nullopt;
  auto it = table.find(core::ascii_lower(ext.substr(1)));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::string image_data_url(const std::optional<std::filesystem::path>& path) {
  if (!path || path->empty()) return "";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return "";
  std::optional<std::string> content = core::try_read_file(*path);
  if (!content) return "";
  // A file whose extension is unknown is labelled image/jpeg.
  std::string type = media_type_for(*path).value_or("image/jpeg");
  return "data:" + type + ";base64," + core::base64_encode(*content);
}

std::string picture_data_url(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return "";
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // The size is checked before reading and again after, since the file can grow between the two.
  if (ec || size > MAX_PICTURE_BYTES) return "";
  std::optional<std::string> content = core::try_read_file(path);
  if (!content || content->size() > MAX_PICTURE_BYTES) return "";
  const std::optional<std::string> type = picture_type(*content);
  // Content that picture_type does not recognise gives an empty string, like every other failure
  // here.
  if (!type) return "";
  return "data:" + *type + ";base64," + core::base64_encode(*content);
}

}  // namespace quillmoor::platform
