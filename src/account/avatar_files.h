// The account's avatar files: which pictures may become one, the copy kept in
// the avatar folder, its name and the rule for deleting an old one.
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

// Checks a file chosen as the avatar: its name must end in .png, .jpg, .jpeg,
// .webp or .bmp and its content must be such a picture of at most 10 MB
// (UserError with the page's message otherwise; a file that cannot be examined
// fails with the system's error). Returns the extension in lower case.
std::string check_avatar_source(const fs::path& source);

// Copies `source` into a private file of the avatar folder and returns its path.
// This is the slow part and needs no lock; nothing is left behind on failure.
fs::path stage_avatar_copy(const fs::path& avatar_dir, const fs::path& source);

// Renames the staged copy to the avatar file of account `id` and returns its
// path; on failure the staged copy is removed. The old avatar is the caller's
// to delete once the account names the new one.
fs::path place_avatar(const fs::path& avatar_dir, const fs::path& staged, std::string_view id,
                      std::string_view extension);

// Deletes the file an avatar path names, but only when it really lies inside the
// avatar folder (links and ".." resolved first) and is not `keep`. Paths edited
// to point elsewhere are left alone; a missing file is no failure.
void delete_old_avatar(const fs::path& avatar_dir, const std::string& stored,
                       const std::optional<fs::path>& keep);

}  // namespace quillmoor::account
