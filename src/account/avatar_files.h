// The account's avatar files: their names and the rule for deleting an old one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::account {

namespace fs = std::filesystem;

// The name of an account's avatar file without its extension: the id itself when
// it is a plain name, else a hash of it in hexadecimal. The id comes from auth.json,
// which may have been edited, and must never lead the copy out of the avatar folder.
std::string avatar_stem(std::string_view id);

// Deletes the file an avatar path names, but only when it really lies inside the
// avatar folder (links and ".." resolved first) and is not `keep`. Paths edited
// to point elsewhere are left alone; a missing file is no failure.
void delete_old_avatar(const fs::path& avatar_dir, const std::string& stored,
                       const std::optional<fs::path>& keep);

}  // namespace quillmoor::account
