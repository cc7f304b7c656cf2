#include "platform/path_inside.h"

#include <system_error>

namespace quillmoor::platform {

namespace fs = std::filesystem;

namespace {

// The real path: links and ".." resolved. An entry that exists must resolve in
// full (a dangling link or a link loop does not); a missing one resolves up to
// its last existing folder.
std::optional<fs::path> real_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  const fs::file_status entry = fs::symlink_status(absolute, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
  fs::path real =
      fs::exists(entry) ? fs::canonical(absolute, ec) : fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  return real;
}

}  // namespace

std::optional<fs::path> real_path_inside(const fs::path& path, const fs::path& folder) {
  if (path.empty() || folder.empty()) return std::nullopt;
  std::error_code ec;
  // The folder must exist: a folder that is not there holds nothing of ours.
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const std::optional<fs::path> real = real_path(path);
  if (!real) return std::nullopt;
  // Strictly below: the folder itself holds no file of ours.
  if (!lies_within(*real, real_folder) || *real == real_folder) return std::nullopt;
  return real;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last element of a folder ending in "/"
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

bool path_inside(const fs::path& path, const fs::path& folder) {
  return real_path_inside(path, folder).has_value();
}

}  // namespace quillmoor::platform
