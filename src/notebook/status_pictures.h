// The pictures of work statuses: copies of the user's pictures in the status
// folder, and the default pictures shipped with the program for the two
// default statuses.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::notebook {

namespace fs = std::filesystem;

struct StatusPictureFolders {
  fs::path status_dir;
  fs::path default_working_image;
  fs::path default_thinking_image;
};

// The real path of a status's picture: its stored copy when that file exists,
// else the default picture of a default status. Stored paths may come from a
// restored file and name any file at all, so only files inside the status folder
// or the default pictures' folder are ever named; nothing for any other path.
std::optional<fs::path> status_picture_path(const json::object& document, std::string_view status,
                                            const StatusPictureFolders& folders);

// Copies a chosen picture into the status folder under a dated name and returns
// the copy's path. Only pictures are taken, judged by their content (UserError
// with the page's message otherwise); a file that cannot be examined fails with
// the system's error.
fs::path copy_status_picture(const fs::path& status_dir, const fs::path& source);

// Deletes a removed status's picture when it is one of our own copies, by its
// real path, so a link out of the folder is never what goes. A picture already
// gone is no failure.
void delete_status_picture(const fs::path& status_dir, const std::string& stored);

}  // namespace quillmoor::notebook
