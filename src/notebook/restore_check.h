// The checks a file must pass before it may replace the notebook.
#pragma once

#include <filesystem>

#include "core/json.h"

namespace quillmoor::notebook {

// Reads and checks a restore file: at most 50 MB, UTF-8, JSON whose root is an
// object that looks like a notebook, with arrays and a user object where a
// notebook has them. Raises UserError with the reason; nothing is changed.
json::object read_restore_candidate(const std::filesystem::path& path);

}  // namespace quillmoor::notebook
