// Whether a path taken from a stored file really lies inside one of our folders.
// Both sides are judged on their real paths: "..", links and a relative path
// (against the working folder) are resolved first, so neither a climbing path
// nor a link can lead a read or a deletion out of the folder.
#pragma once

#include <filesystem>
#include <optional>

namespace quillmoor::platform {

// The real path of `path` when it lies strictly below the real path of `folder`
// (the folder itself does not count); nothing otherwise, and nothing when either
// cannot be resolved (a missing folder, a link loop). A missing file below the
// folder still counts as inside.
std::optional<std::filesystem::path> real_path_inside(const std::filesystem::path& path,
                                                      const std::filesystem::path& folder);

bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether `path` is `folder` or lies beneath it, by whole components and with letter
// case as the file system tells names apart: "Work" never lies within "work". Both
// must already be real paths; nothing is resolved here.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace quillmoor::platform
